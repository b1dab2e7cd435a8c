// Tests of the batch page's file choice on a real X server: names typed into the real file dialog through the
// server's keyboard, with the focus as the server gives it to a new dialog, as a user types them.
#include "maingui/main_gui.h"

#include "maingui/piliang/page.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <QtWidgets>

namespace {

// Between two keys, as xdotool's own default.
const QString kKeyDelayMs = QStringLiteral("12");

// xdotool's commands that type `text` and then press Return, through the X server's keyboard into the window that
// has the focus.
QList<QStringList> typeAndReturn(const QString& text)
{
    return { { QStringLiteral("type"), QStringLiteral("--delay"), kKeyDelayMs, QStringLiteral("--"), text },
        { QStringLiteral("key"), QStringLiteral("Return") } };
}

QString plainText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

} // namespace

class TestPiliangPageX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // In the folder, the quoted names and Return.
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("in the order of the folder")
            << "\"a.txt\" \"b.txt\" \"c.txt\"" << QStringList { "a.txt", "b.txt", "c.txt" };
        QTest::newRow("in another order")
            << "\"c.txt\" \"a.txt\" \"b.txt\"" << QStringList { "c.txt", "a.txt", "b.txt" };
    }

    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString folder = QDir(scratch.path()).canonicalPath();
        QStringList paths;
        for (const QString& name : names) {
            paths << folder + QLatin1Char('/') + name;
            QVERIFY(writeFile(paths.last(), name.toUtf8()));
        }

        auto win = signedInWindow();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        widget<QPushButton>(*win, "pushButton_4")->click();

        QProcess xdotool;
        QList<QStringList> keys; // what xdotool has still to do, in order
        QString failure;
        QString lastSeen; // the dialog as the answerer last saw it, for a dialog that took no answer
        int stage = 0;
        FileDialogAnswerer answerer([&](QFileDialog* dialog) {
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!field) {
                failure = QStringLiteral("no file name field");
                dialog->reject();
                return;
            }
            lastSeen
                = QStringLiteral("%1, %2 the focus in its name field, at \"%3\" in %4")
                      .arg(dialog->isActiveWindow() ? "active" : "not active", field->hasFocus() ? "with" : "without",
                          field->text(), dialog->directory().absolutePath());
            if (xdotool.state() != QProcess::NotRunning)
                return;
            if (xdotool.error() == QProcess::FailedToStart || xdotool.exitStatus() != QProcess::NormalExit
                || xdotool.exitCode() != 0) {
                failure = QStringLiteral("xdotool: ") + xdotool.errorString() + QLatin1Char(' ')
                    + QString::fromLocal8Bit(xdotool.readAllStandardError());
                dialog->reject();
                return;
            }
            if (!keys.isEmpty()) {
                xdotool.start(QStringLiteral("xdotool"), keys.takeFirst());
                return;
            }
            // A user types once the dialog is there: it has the keyboard, and its name field the focus.
            if (!dialog->isActiveWindow() || !field->hasFocus())
                return;
            if (stage == 0) {
                // Pointed there as by a click into the folder; its path typed would open the name completion.
                stage = 1;
                dialog->setDirectory(folder);
            } else if (stage == 1) {
                stage = 2;
                keys = typeAndReturn(typed);
            }
        });
        widget<QPushButton>(*win, "pushButton_16")->click();
        xdotool.waitForFinished();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(stage == 2 && keys.isEmpty(), qPrintable(QStringLiteral("the dialog took no answer: ") + lastSeen));

        // Every typed name, in the order typed; the field holds them run on, and its tip names them one a line.
        QCOMPARE(win->piliangPage().y_list_data, paths);
        auto* field = widget<QLineEdit>(*win, "lineEdit_5");
        QCOMPARE(field->text(), paths.join(QString()));
        QCOMPARE(plainText(field->toolTip()), paths.join(QLatin1Char('\n')));
    }
};

QTEST_MAIN(TestPiliangPageX11)
#include "test_page_x11.moc"
