// Tests of qt_chinese: with Qt's translation, from Qt's folder or from beside the program, the boxes, the file
// dialog and the edit menus that the windows show read Chinese; without one they stay as Qt has them.
#include "maingui/qt_chinese.h"

#include "logingui/login.h"
#include "maingui/main_gui.h"

#include "support/box_answers.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

const QString kQtCatalogue = QStringLiteral("qtbase_zh_CN.qm");

// A text without its keyboard mnemonic, as Chinese menus write it: "打开(&O)" reads "打开".
QString withoutMnemonic(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    return text.remove(QLatin1Char('&'));
}

bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    }
    return false;
}

// The first entry of the edit menu the widget shows on a right click.
QString firstMenuEntry(QWidget* edit)
{
    std::unique_ptr<QMenu> menu;
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        menu.reset(line->createStandardContextMenu());
    else if (auto* text = qobject_cast<QTextEdit*>(edit))
        menu.reset(text->createStandardContextMenu());
    return menu && !menu->actions().isEmpty() ? withoutMnemonic(menu->actions().first()->text()) : QString();
}

} // namespace

class TestQtChinese : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir besideProgram;

private slots:
    void initTestCase()
    {
        QVERIFY(besideProgram.isValid());
        const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        QVERIFY2(QFile::exists(QDir(qtFolder).filePath(kQtCatalogue)),
            qPrintable(QStringLiteral("no %1 in %2 (scripts/deps.sh installs qttranslations5-l10n)")
                           .arg(kQtCatalogue, qtFolder)));
        QVERIFY(QFile::copy(QDir(qtFolder).filePath(kQtCatalogue), besideProgram.filePath(kQtCatalogue)));
    }

    // Each case starts with Qt's English.
    void cleanup()
    {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    void qtTexts_data()
    {
        QTest::addColumn<int>("where"); // 0: Qt's folders as the program looks; 1: beside the program; 2: nowhere
        QTest::addColumn<bool>("chinese");
        QTest::newRow("in Qt's folder") << 0 << true;
        QTest::newRow("only beside the program") << 1 << true;
        QTest::newRow("nowhere") << 2 << false;
    }
    void qtTexts()
    {
        QFETCH(int, where);
        QFETCH(bool, chinese);
        const QString missing = besideProgram.filePath(QStringLiteral("missing"));
        const QStringList folders[] = { qtTranslationFolders(), { missing, besideProgram.path() }, { missing } };
        QCOMPARE(loadQtChinese(folders[where]), chinese);

        // A standard box of the program: its own title and text, Qt's button.
        auto win = signedInWindow();
        BoxAnswers boxes(QString {});
        widget<QPushButton>(*win, "pushButton_14")->click();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().text, QStringLiteral("请先选择转换文件和输出文件夹"));
        QCOMPARE(boxes.seen.first().buttons.size(), 1);
        const QString okButton = withoutMnemonic(boxes.seen.first().buttons.first());
        if (chinese)
            QCOMPARE(okButton, QStringLiteral("确定"));
        else
            QCOMPARE(okButton, QStringLiteral("OK"));

        // The batch page's file dialog: the program's title, Qt's accept button.
        QString title;
        QString accept;
        {
            FileDialogAnswerer answerer([&](QFileDialog* dialog) {
                title = dialog->windowTitle();
                const auto* buttons = dialog->findChild<QDialogButtonBox*>();
                for (QAbstractButton* button : buttons ? buttons->buttons() : QList<QAbstractButton*>()) {
                    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                        accept = withoutMnemonic(button->text());
                }
                dialog->reject();
            });
            widget<QPushButton>(*win, "pushButton_16")->click();
        }
        QCOMPARE(title, QStringLiteral("多文件选择"));
        QCOMPARE(accept, chinese ? QStringLiteral("打开") : QStringLiteral("Open"));

        // The edit menus of the sign-in window's field and of the single-article page's text box.
        Login login(win.get());
        for (QWidget* edit : { static_cast<QWidget*>(login.findChild<QLineEdit*>(QStringLiteral("lineEdit"))),
                 static_cast<QWidget*>(widget<QTextEdit>(*win, "textEdit")) }) {
            QVERIFY(edit);
            const QString entry = firstMenuEntry(edit);
            QVERIFY2(hasChinese(entry) == chinese, qPrintable(edit->objectName() + QStringLiteral(": ") + entry));
        }
    }
};

QTEST_MAIN(TestQtChinese)
#include "test_qt_chinese.moc"
