// history_dialog (历史记录): the signed-in account's history in one dialog for the three pages that keep it: the
// entries newest first, a search box, a preview, and the entry copied, loaded back into its page or deleted, or the
// whole history cleared.
#include "maingui/history_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QSize kDialogSize(860, 560);
// The list's share of the width beside the preview.
constexpr int kListStretch = 3;
constexpr int kPreviewStretch = 2;
constexpr int kToolColumnWidth = 80;
constexpr int kTimeColumnWidth = 120;
constexpr int kFigureColumnWidth = 90;

const QString kCountText = QStringLiteral("共%1条记录");
const QString kFoundText = QStringLiteral("找到%1条，共%2条记录");
const QString kLoadingText = QStringLiteral("正在读取历史记录……");

QPushButton* button(QWidget* parent, const QString& name, const QString& text)
{
    auto* made = new QPushButton(text, parent);
    made->setObjectName(name);
    made->setAutoDefault(false);
    return made;
}

} // namespace

HistoryDialog::HistoryDialog(history::Store& store, QWidget* parent)
    : QDialog(parent)
    , store(store)
    , search(new QLineEdit(this))
    , list(new QTableView(this))
    , preview(new QPlainTextEdit(this))
    , status(new QLabel(this))
    , copyButton(button(this, QStringLiteral("historyCopy"), QStringLiteral("复制结果")))
    , loadButton(button(this, QStringLiteral("historyLoad"), QStringLiteral("载入")))
    , removeButton(button(this, QStringLiteral("historyRemove"), QStringLiteral("删除")))
    , clearButton(button(this, QStringLiteral("historyClear"), QStringLiteral("清空历史")))
{
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("历史记录"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(kDialogSize);

    search->setObjectName(QStringLiteral("historySearch"));
    search->setPlaceholderText(QStringLiteral("搜索原文或结果"));
    search->setClearButtonEnabled(true);

    list->setObjectName(QStringLiteral("historyList"));
    list->setModel(&model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setSectionResizeMode(HistoryModel::FirstLineColumn, QHeaderView::Stretch);
    list->setColumnWidth(HistoryModel::ToolColumn, kToolColumnWidth);
    list->setColumnWidth(HistoryModel::TimeColumn, kTimeColumnWidth);
    list->setColumnWidth(HistoryModel::FigureColumn, kFigureColumnWidth);

    preview->setObjectName(QStringLiteral("historyPreview"));
    preview->setReadOnly(true);
    status->setObjectName(QStringLiteral("historyStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setText(kLoadingText);

    auto* closeButton = button(this, QStringLiteral("historyClose"), QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status, 1);
    for (QPushButton* shown : { copyButton, loadButton, removeButton, clearButton, closeButton })
        buttons->addWidget(shown);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(list);
    split->addWidget(preview);
    split->setStretchFactor(0, kListStretch);
    split->setStretchFactor(1, kPreviewStretch);
    split->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        model.setFilter(text);
        select(0);
        showCount();
    });
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HistoryDialog::selectionChanged);
    // The model is reset at each key, which drops the selection without saying so.
    connect(&model, &QAbstractItemModel::modelReset, this, &HistoryDialog::selectionChanged);
    connect(copyButton, &QPushButton::clicked, this, &HistoryDialog::copyResult);
    connect(loadButton, &QPushButton::clicked, this, &HistoryDialog::loadSelected);
    connect(removeButton, &QPushButton::clicked, this, &HistoryDialog::removeSelected);
    connect(clearButton, &QPushButton::clicked, this, &HistoryDialog::clearAll);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(list, &QTableView::doubleClicked, this, &HistoryDialog::loadSelected);
    setButtons();

    // The list comes first and is shown at once; the whole texts for the search come after it.
    store.list(this, [this](const history::Listing& listing) {
        problem = listing.problem;
        model.setListing(listing);
        select(0);
        showCount();
    });
    store.searchTexts(this, [this](std::shared_ptr<const history::SearchTexts> texts) {
        const qint64 kept = selectedId;
        model.setSearchTexts(std::move(texts));
        select(0);
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.summary(row)->id == kept)
                select(row);
        }
        showCount();
    });
    search->setFocus();
}

void HistoryDialog::select(int row)
{
    if (row >= 0 && row < model.rowCount())
        list->selectRow(row);
    else
        selectionChanged();
}

void HistoryDialog::selectionChanged()
{
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    const history::Summary* summary = rows.isEmpty() ? nullptr : model.summary(rows.first().row());
    const qint64 id = summary ? summary->id : 0;
    if (id == selectedId)
        return;
    selectedId = id;
    selected.reset();
    preview->clear();
    setButtons();
    if (!id)
        return;
    store.load(id, this, [this, id](const std::optional<history::Entry>& entry) {
        // Another entry may have been selected meanwhile.
        if (id != selectedId || !entry)
            return;
        selected = entry;
        preview->setPlainText(history::previewText(*entry));
        setButtons();
    });
}

void HistoryDialog::setButtons()
{
    copyButton->setEnabled(selected.has_value());
    loadButton->setEnabled(selected.has_value());
    removeButton->setEnabled(selectedId != 0);
    clearButton->setEnabled(model.entryCount() > 0);
}

void HistoryDialog::showCount()
{
    if (!problem.isEmpty())
        status->setText(problem);
    else if (model.filter().isEmpty())
        status->setText(kCountText.arg(model.entryCount()));
    else
        status->setText(kFoundText.arg(model.rowCount()).arg(model.entryCount()));
    setButtons();
}

void HistoryDialog::copyResult()
{
    if (selected)
        QApplication::clipboard()->setText(history::resultText(*selected));
}

void HistoryDialog::loadSelected()
{
    if (!selected)
        return;
    const history::Entry entry = *selected;
    emit loadRequested(entry);
    accept();
}

void HistoryDialog::removeSelected()
{
    if (!selectedId)
        return;
    const int row = list->selectionModel()->selectedRows().value(0).row();
    store.remove(selectedId);
    model.remove(selectedId);
    select(std::min(row, model.rowCount() - 1));
    showCount();
}

void HistoryDialog::clearAll()
{
    QMessageBox ask(QMessageBox::Question, QStringLiteral("清空历史"),
        QStringLiteral("确定清空全部历史记录吗？清空后无法恢复。"), QMessageBox::Yes | QMessageBox::No, this);
    ask.button(QMessageBox::Yes)->setText(QStringLiteral("清空"));
    ask.button(QMessageBox::No)->setText(QStringLiteral("取消"));
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    store.clear();
    model.clear();
    showCount();
}
