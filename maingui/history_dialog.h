// history_dialog (历史记录): the signed-in account's history in one dialog for the three pages that keep it: the
// entries newest first, a search box, a preview, and the entry copied, loaded back into its page or deleted, or the
// whole history cleared.
#pragma once

#include "maingui/history.h"
#include "maingui/history_model.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

class HistoryDialog : public QDialog
{
    Q_OBJECT
public:
    HistoryDialog(history::Store& store, QWidget* parent);

    const HistoryModel& entries() const { return model; }

signals:
    // "载入": the entry goes back into its page.
    void loadRequested(const history::Entry& entry);

private:
    void select(int row);
    void selectionChanged();
    void copyResult();
    void loadSelected();
    void removeSelected();
    void clearAll();
    void setButtons();
    void showCount();

    history::Store& store;
    HistoryModel model;
    QLineEdit* search;
    QTableView* list;
    QPlainTextEdit* preview;
    QLabel* status;
    QPushButton* copyButton;
    QPushButton* loadButton;
    QPushButton* removeButton;
    QPushButton* clearButton;
    // The selected entry, whole once the store has read it.
    qint64 selectedId = 0;
    std::optional<history::Entry> selected;
    QString problem;
};
