// Tests of the batch page's file choice on a real X server: names typed into the real file dialog through the
// server's keyboard, or pasted there from the server's clipboard, with the focus as the server gives it to a new
// dialog, as a user enters them.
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

// The folder of the files, as a user types its name.
const QString kFolderName = QStringLiteral("in");

// Between two keys, as xdotool's own default.
const QString kKeyDelayMs = QStringLiteral("12");

// One program run by the test in the X server's session: a key press, or the clipboard set.
struct Command
{
    QString program;
    QStringList arguments;
    QByteArray input; // written to its standard input
};

Command xdotool(const QStringList& arguments)
{
    return { QStringLiteral("xdotool"), arguments, {} };
}

// How the names come into the name field, through the X server's keyboard into the window that has the focus.
enum class Entry { Typed, Pasted };

// The commands that enter `text` into the focused field and then press Return. Pasted: the clipboard is set by
// another client, as a user copies in another program, and the field's text is replaced by it.
QList<Command> enterAndReturn(Entry entry, const QString& text)
{
    QList<Command> commands;
    if (entry == Entry::Typed) {
        commands << xdotool(
            { QStringLiteral("type"), QStringLiteral("--delay"), kKeyDelayMs, QStringLiteral("--"), text });
    } else {
        // xclip keeps serving the clipboard from a process of its own in the background until another client takes
        // it, and ends with the X server.
        commands << Command { QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-in") }, text.toUtf8() };
        commands << xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a") })
                 << xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+v") });
    }
    commands << xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    return commands;
}

QString plainText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestPiliangPageX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // The folder entered by its name typed in the folder above it, then the quoted names typed or pasted, and
    // Return.
    void enteredNames_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        for (const auto& [entry, how] : { std::pair { Entry::Typed, "typed" }, { Entry::Pasted, "pasted" } }) {
            QTest::addRow("%s, in the order of the folder", how)
                << entry << "\"a.txt\" \"b.txt\" \"c.txt\"" << QStringList { "a.txt", "b.txt", "c.txt" };
            QTest::addRow("%s, in another order", how)
                << entry << "\"c.txt\" \"a.txt\" \"b.txt\"" << QStringList { "c.txt", "a.txt", "b.txt" };
        }
    }

    void enteredNames()
    {
        QFETCH(Entry, entry);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString above = QDir(scratch.path()).canonicalPath();
        QVERIFY(QDir(above).mkdir(kFolderName));
        const QString folder = above + QLatin1Char('/') + kFolderName;
        QStringList paths;
        for (const QString& name : names) {
            paths << folder + QLatin1Char('/') + name;
            QVERIFY(writeFile(paths.last(), name.toUtf8()));
        }

        auto win = signedInWindow();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        widget<QPushButton>(*win, "pushButton_4")->click();

        QProcess process;
        QList<Command> commands; // what is still to be run, in order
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
            if (process.state() != QProcess::NotRunning)
                return;
            if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit
                || process.exitCode() != 0) {
                failure = process.program() + QStringLiteral(": ") + process.errorString() + QLatin1Char(' ')
                    + QString::fromLocal8Bit(process.readAllStandardError());
                dialog->reject();
                return;
            }
            if (!commands.isEmpty()) {
                const Command command = commands.takeFirst();
                process.start(command.program, command.arguments);
                process.write(command.input);
                process.closeWriteChannel();
                return;
            }
            // A user types once the dialog is there: it has the keyboard, and its name field the focus.
            if (!dialog->isActiveWindow() || !field->hasFocus())
                return;
            if (stage == 0) {
                // Pointed to the folder above as by a click; a folder's name typed there and Return open it, which
                // leaves that folder selected in the dialog, unseen.
                stage = 1;
                dialog->setDirectory(above);
                commands = enterAndReturn(Entry::Typed, kFolderName);
            } else if (stage == 1) {
                if (dialog->directory().absolutePath() != folder)
                    return;
                stage = 2;
                commands = enterAndReturn(entry, text);
            }
        });
        widget<QPushButton>(*win, "pushButton_16")->click();
        process.waitForFinished();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(
            stage == 2 && commands.isEmpty(), qPrintable(QStringLiteral("the dialog took no answer: ") + lastSeen));

        // Every name entered, in the order entered; the field holds them run on, and its tip names them one a line.
        QCOMPARE(win->piliangPage().y_list_data, paths);
        auto* field = widget<QLineEdit>(*win, "lineEdit_5");
        QCOMPARE(field->text(), paths.join(QString()));
        QCOMPARE(plainText(field->toolTip()), paths.join(QLatin1Char('\n')));
    }
};

QTEST_MAIN(TestPiliangPageX11)
#include "test_page_x11.moc"
