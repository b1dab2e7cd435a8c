// history_model (历史记录): the history's entries as the dialog lists them, newest first, narrowed by a search text.
#include "maingui/history_model.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Enough of the texts to tell which of a search text's characters is rare in them.
constexpr int kSampleChars = 1 << 16;

// Whether `haystack` holds `needle`, found by its character at `anchor`: Qt's vector search for one character
// skips the rest, so a rare anchor makes a search of millions of characters a few jumps.
bool holds(QStringView haystack, QStringView needle, int anchor)
{
    const QChar rare = needle.at(anchor);
    const int after = int(needle.size()) - anchor;
    for (qsizetype from = anchor;;) {
        const qsizetype at = haystack.indexOf(rare, from);
        if (at < 0 || at + after > haystack.size())
            return false;
        if (haystack.mid(at - anchor, needle.size()) == needle)
            return true;
        from = at + 1;
    }
}

const char* const kHeaders[HistoryModel::ColumnCount] = { "工具", "时间", "内容", "结果" };

} // namespace

HistoryModel::HistoryModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

void HistoryModel::setListing(history::Listing listing)
{
    beginResetModel();
    entries = std::move(listing.entries);
    texts.reset();
    textOf.assign(entries.size(), nullptr);
    foldedFirstLines.clear();
    for (const history::Summary& entry : entries)
        foldedFirstLines.push_back(entry.firstLine.toCaseFolded());
    anchor = rarestCharacter();
    endResetModel();
    refilter(false);
}

void HistoryModel::setSearchTexts(std::shared_ptr<const history::SearchTexts> given)
{
    texts = std::move(given);
    std::unordered_map<qint64, const history::SearchText*> byId;
    for (const history::SearchText& text : *texts)
        byId.emplace(text.id, &text);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto found = byId.find(entries[i].id);
        textOf[i] = found == byId.end() ? nullptr : found->second;
    }
    anchor = rarestCharacter();
    refilter(false);
}

bool HistoryModel::matches(int position) const
{
    if (needle.isEmpty())
        return true;
    if (const history::SearchText* text = textOf[size_t(position)])
        return holds(text->source, needle, anchor) || holds(text->result, needle, anchor);
    return holds(foldedFirstLines[size_t(position)], needle, anchor);
}

void HistoryModel::setFilter(const QString& text)
{
    const QString folded = text.toCaseFolded();
    if (folded == needle)
        return;
    // A text typed on holds the one before: only what that kept can match, so a key costs less as the list
    // narrows.
    const bool narrower = !needle.isEmpty() && folded.contains(needle);
    needle = folded;
    anchor = rarestCharacter();
    refilter(narrower);
}

int HistoryModel::rarestCharacter() const
{
    if (needle.size() < 2 || !texts)
        return 0;
    // Counted in the newest texts: what a writer's texts hold often, the older ones hold often too.
    std::vector<int> counts(size_t(needle.size()), 0);
    int sampled = 0;
    for (const history::SearchText& text : *texts) {
        for (const QString* part : { &text.source, &text.result }) {
            const QStringView sample = QStringView(*part).left(kSampleChars - sampled);
            for (int i = 0; i < needle.size(); ++i)
                counts[size_t(i)] += int(sample.count(needle.at(i)));
            sampled += int(sample.size());
        }
        if (sampled >= kSampleChars)
            break;
    }
    return int(std::min_element(counts.begin(), counts.end()) - counts.begin());
}

void HistoryModel::refilter(bool narrower)
{
    beginResetModel();
    std::vector<int> kept;
    if (narrower) {
        for (const int i : shown) {
            if (matches(i))
                kept.push_back(i);
        }
    } else {
        for (int i = 0; i < int(entries.size()); ++i) {
            if (matches(i))
                kept.push_back(i);
        }
    }
    shown = std::move(kept);
    endResetModel();
}

const history::Summary* HistoryModel::summary(int row) const
{
    if (row < 0 || row >= int(shown.size()))
        return nullptr;
    return &entries[size_t(shown[size_t(row)])];
}

void HistoryModel::remove(qint64 id)
{
    const auto found
        = std::find_if(entries.begin(), entries.end(), [id](const history::Summary& entry) { return entry.id == id; });
    if (found == entries.end())
        return;
    const int position = int(found - entries.begin());
    const auto row = std::find(shown.begin(), shown.end(), position);
    const bool visible = row != shown.end();
    if (visible) {
        const int at = int(row - shown.begin());
        beginRemoveRows({}, at, at);
        shown.erase(row);
    }
    entries.erase(found);
    textOf.erase(textOf.begin() + position);
    foldedFirstLines.erase(foldedFirstLines.begin() + position);
    for (int& i : shown) {
        if (i > position)
            --i;
    }
    if (visible)
        endRemoveRows();
}

void HistoryModel::clear()
{
    beginResetModel();
    entries.clear();
    textOf.clear();
    foldedFirstLines.clear();
    shown.clear();
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    const history::Summary* entry = summary(index.row());
    if (!entry)
        return {};
    if (role == kIdRole)
        return entry->id;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ToolColumn:
        return history::toolName(entry->tool);
    case TimeColumn:
        return history::shownTime(entry->time);
    case FirstLineColumn:
        return entry->firstLine;
    case FigureColumn:
        return history::figureText(entry->tool, entry->figure);
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(kHeaders[section]);
}
