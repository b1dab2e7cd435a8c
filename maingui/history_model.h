// history_model (历史记录): the history's entries as the dialog lists them, newest first, narrowed by a search text.
#pragma once

#include "maingui/history.h"

#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <vector>

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ToolColumn, TimeColumn, FirstLineColumn, FigureColumn, ColumnCount };
    // The entry's id, under Qt::UserRole of any column.
    static constexpr int kIdRole = Qt::UserRole;

    explicit HistoryModel(QObject* parent = nullptr);

    // The entries; their texts for the search come after them.
    void setListing(history::Listing listing);
    void setSearchTexts(std::shared_ptr<const history::SearchTexts> texts);
    bool searchable() const { return texts != nullptr; }
    // Keeps the entries whose source or result holds `text` (letters of either case), their first line while their
    // texts have not come; all for an empty text.
    void setFilter(const QString& text);
    // The search text, case-folded.
    QString filter() const { return needle; }

    // The entry shown in `row`, or nothing.
    const history::Summary* summary(int row) const;
    void remove(qint64 id);
    void clear();
    // All entries kept, shown or not.
    int entryCount() const { return int(entries.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool matches(int position) const;
    // Which character of the search text to look for first: the one the texts hold least often.
    int rarestCharacter() const;
    void refilter(bool narrower);

    std::vector<history::Summary> entries;
    std::shared_ptr<const history::SearchTexts> texts;
    std::vector<const history::SearchText*> textOf; // by position in entries; none when not come
    std::vector<QString> foldedFirstLines;
    std::vector<int> shown; // positions in entries
    QString needle;
    int anchor = 0;
};
