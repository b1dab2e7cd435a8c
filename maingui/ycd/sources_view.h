// ycd/sources_view (来源比对): on the originality page, the pages of a check's hits held against its text: the
// "来源比对" button and its tick, the "与来源重合" figure, the list of pages and the passages each shares marked in the
// text.
#pragma once

#include "maingui/ycd/sources.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantMap>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QTableWidget;
class Ui_MainWindow;
class YcdPage;

class YcdSourcesView : public QObject
{
    Q_OBJECT
public:
    // Where the marks are drawn: a layer of the text edit of its own.
    static inline const QString kMarksLayer = QStringLiteral("sources");

    YcdSourcesView(YcdPage& page, Ui_MainWindow& ui);
    ~YcdSourcesView() override;

    // "来源比对": the low segments' hits of the last check fetched and compared. `asked`: by the button, which says
    // why nothing is compared; after a check (the tick) nothing is said.
    void start(bool asked);
    void close();

    // The latest comparison's worker.
    QPointer<QThread> comparing;
    // The list of pages, once a comparison has shown it.
    QDialog* listDialog() const { return dialog; }

private:
    void checkStarted();
    void checkEnded();
    void handle(const QVariantMap& record);
    void showList();
    void fillTable();
    void markSelected();
    void openPage(int row);
    void textChanged();

    YcdPage& page;
    Ui_MainWindow& ui;
    QPushButton* button = nullptr;
    QCheckBox* tick = nullptr;
    QLabel* figure = nullptr;
    QPointer<QDialog> dialog;
    QTableWidget* table = nullptr;
    QLabel* status = nullptr;

    ycd_test::StopToken token;
    QString comparedText; // the text the comparison under way (or the last one) compared
    int expected = 0; // pages asked for
    QList<ycd_sources::SourcePage> pages; // as listed
    QList<text_overlap::Run> marked; // drawn now, in code points of comparedText
    bool closed = false;
};
