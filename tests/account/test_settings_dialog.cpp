// Tests of the settings dialog (设置) of the account page: its checks, where it keeps each value, and the
// environment's precedence over it.
#include "maingui/account/settings_dialog.h"

#include "function/settings.h"
#include "maingui/main_gui.h"

#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/private_keyring.h"
#include "support/scratch_files.h"
#include "support/stdout_capture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace {

const QString kGoodIsid = QStringLiteral("0123456789abcdef");
const QString kGoodRsvT = QString(59, QLatin1Char('x'));

QLineEdit* field(SettingsDialog& dialog, const QString& variable)
{
    auto* edit = dialog.findChild<QLineEdit*>(variable);
    if (!edit)
        qFatal("no field %s", qPrintable(variable));
    return edit;
}

QLabel* problemOf(SettingsDialog& dialog, const QString& variable)
{
    return dialog.findChild<QLabel*>(variable + QStringLiteral("_problem"));
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> root;

    QString dataFolder() const { return root->filePath(QStringLiteral("data")); }
    QString workFolder() const { return root->filePath(QStringLiteral("work")); }

private slots:
    void initTestCase()
    {
        requirePrivateKeyring();
        QCoreApplication::setApplicationName(QStringLiteral("lanbi"));
    }

    void init()
    {
        for (const QString& variable : kCookieSettings + kKeptSettings)
            qunsetenv(variable.toLatin1().constData());
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        QVERIFY(QDir().mkpath(workFolder()));
        QVERIFY(QDir::setCurrent(workFolder()));
        // The application data folder lies in the run's own folder, and nothing is kept in it yet.
        qputenv("XDG_DATA_HOME", dataFolder().toUtf8());
        loadKeptSettings();
        for (const QString& variable : kCookieSettings)
            QVERIFY(saveCookie(variable, QString()));
    }

    void cleanup()
    {
        for (const QString& variable : kCookieSettings)
            saveCookie(variable, QString());
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        root.reset();
    }

    void badValueRefusedWithItsReason_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        const QString isid = QStringLiteral("须是 16 位小写十六进制数字");
        const QString rsvT = QStringLiteral("须是 59 个字母或数字");
        const QString timeout = QStringLiteral("须是毫秒数，一个正整数");
        QTest::newRow("isid upper case") << "LANBI_SEARCH_ISID"
                                         << "0123456789ABCDEF" << isid;
        QTest::newRow("isid short") << "LANBI_SEARCH_ISID"
                                    << "0123" << isid;
        QTest::newRow("isid empty") << "LANBI_SEARCH_ISID"
                                    << "" << isid;
        QTest::newRow("rsv_t short") << "LANBI_SEARCH_RSV_T"
                                     << "abc" << rsvT;
        QTest::newRow("rsv_t with a sign") << "LANBI_SEARCH_RSV_T" << QString(58, QLatin1Char('x')) + "-" << rsvT;
        QTest::newRow("time limit zero") << "LANBI_TIMEOUT_MS"
                                         << "0" << timeout;
        QTest::newRow("time limit negative") << "LANBI_TIMEOUT_MS"
                                             << "-5" << timeout;
        QTest::newRow("time limit a fraction") << "LANBI_TIMEOUT_MS"
                                               << "1.5" << timeout;
        QTest::newRow("time limit text") << "LANBI_TIMEOUT_MS"
                                         << "soon" << timeout;
        QTest::newRow("time limit empty") << "LANBI_TIMEOUT_MS"
                                          << "" << timeout;
        QTest::newRow("time limit too large") << "LANBI_TIMEOUT_MS"
                                              << "2147483648" << timeout;
        const QString days = QStringLiteral("须是1到90之间的天数");
        QTest::newRow("history days zero") << "LANBI_HISTORY_DAYS"
                                           << "0" << days;
        QTest::newRow("history days past the most") << "LANBI_HISTORY_DAYS"
                                                    << "91" << days;
        QTest::newRow("history days empty") << "LANBI_HISTORY_DAYS"
                                            << "" << days;
    }
    void badValueRefusedWithItsReason()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const QString cookie = uniqueName(QStringLiteral("BDUSS="));
        SettingsDialog dialog(nullptr);
        field(dialog, variable)->setText(value);
        // Every other field is sound and changed: none of it is kept while one is wrong.
        if (variable != QLatin1String("LANBI_SEARCH_ISID"))
            field(dialog, QStringLiteral("LANBI_SEARCH_ISID"))->setText(QStringLiteral("fedcba9876543210"));
        field(dialog, QStringLiteral("LANBI_SEARCH_OQ"))->setText(QStringLiteral("别的搜索词"));
        field(dialog, QStringLiteral("LANBI_SEARCH_COOKIE"))->setText(cookie);
        dialog.show();
        dialog.save();

        QLabel* problem = problemOf(dialog, variable);
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), reason);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.result() != QDialog::Accepted);
        for (const QString& other : kCookieSettings + kKeptSettings) {
            if (other != variable)
                QVERIFY2(!problemOf(dialog, other)->isVisible(), qPrintable(other));
        }
        QVERIFY(!QFile::exists(keptSettingsPath()));
        QVERIFY(keptSettings().isEmpty());
        QCOMPARE(storedCookie(QStringLiteral("LANBI_SEARCH_COOKIE")), QString());

        // The variable is refused at start for the same reason.
        qputenv(variable.toLatin1().constData(), value.toUtf8());
        QCOMPARE(Settings::current().problems(), QStringList { variable + QStringLiteral("：") + reason });

        // Mended, everything is kept and the reason goes.
        const QString sound = variable == QLatin1String("LANBI_TIMEOUT_MS") ? QStringLiteral("1500")
            : variable == QLatin1String("LANBI_HISTORY_DAYS")               ? QStringLiteral("30")
            : variable == QLatin1String("LANBI_SEARCH_ISID")                ? kGoodIsid
                                                                            : kGoodRsvT;
        field(dialog, variable)->setText(sound);
        dialog.save();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!problem->isVisible());
        QCOMPARE(keptSettings().value(variable), sound);
        QCOMPARE(keptSettings().value(QStringLiteral("LANBI_SEARCH_OQ")), QStringLiteral("别的搜索词"));
        QCOMPARE(storedCookie(QStringLiteral("LANBI_SEARCH_COOKIE")), cookie);
    }

    // What a browser sent is taken as it is, as from its variable.
    void capturedTextTakenAsItIs()
    {
        SettingsDialog dialog(nullptr);
        const QHash<QString, QString> typed = { { QStringLiteral("LANBI_SEARCH_OQ"), QStringLiteral("a&b #天") },
            { QStringLiteral("LANBI_SEARCH_BS"), QString() },
            { QStringLiteral("LANBI_SEARCH_IS_REFERER"), QStringLiteral("https://www.baidu.com/s?wd=%E5%A4%A9") },
            { QStringLiteral("LANBI_SEARCH_REFERER"), QStringLiteral("不是地址") } };
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            field(dialog, it.key())->setText(it.value());
        dialog.save();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Settings s = Settings::current();
        QCOMPARE(s.searchOq, typed.value(QStringLiteral("LANBI_SEARCH_OQ")));
        QCOMPARE(s.searchBs, QString());
        QCOMPARE(s.searchIsReferer, typed.value(QStringLiteral("LANBI_SEARCH_IS_REFERER")));
        QCOMPARE(s.searchReferer, typed.value(QStringLiteral("LANBI_SEARCH_REFERER")));
        QVERIFY(s.problems().isEmpty());
    }

    void cookiesOnlyInTheCredentialStore()
    {
        const QString search = uniqueName(QStringLiteral("search-cookie-"));
        const QString creation = uniqueName(QStringLiteral("creation-cookie-"));
        QByteArray printed;
        {
            StdoutCapture out;
            SettingsDialog dialog(nullptr);
            QCOMPARE(field(dialog, QStringLiteral("LANBI_SEARCH_COOKIE"))->echoMode(), QLineEdit::Password);
            QCOMPARE(field(dialog, QStringLiteral("LANBI_CREATION_COOKIE"))->echoMode(), QLineEdit::Password);
            field(dialog, QStringLiteral("LANBI_SEARCH_COOKIE"))->setText(QStringLiteral("BDUSS=") + search);
            field(dialog, QStringLiteral("LANBI_CREATION_COOKIE"))->setText(QStringLiteral("BDUSS=") + creation);
            field(dialog, QStringLiteral("LANBI_SEARCH_BS"))->setText(QStringLiteral("上一次的词"));
            dialog.save();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            printed = out.text();
        }
        QCOMPARE(searchCookie(), QStringLiteral("BDUSS=") + search);
        QCOMPARE(creationCookie(), QStringLiteral("BDUSS=") + creation);

        // Opened again, the dialog shows them masked.
        SettingsDialog again(nullptr);
        QLineEdit* shown = field(again, QStringLiteral("LANBI_SEARCH_COOKIE"));
        QCOMPARE(shown->text(), QStringLiteral("BDUSS=") + search);
        QCOMPARE(shown->echoMode(), QLineEdit::Password);
        QVERIFY(!shown->displayText().contains(search));

        // The other values went into the application data folder, and nothing anywhere holds a cookie.
        QVERIFY2(keptSettingsPath().startsWith(dataFolder()), qPrintable(keptSettingsPath()));
        QVERIFY(readFile(keptSettingsPath()).contains(QStringLiteral("上一次的词").toUtf8()));
        // What the dialog left as compiled in is not kept, so that a later build's value applies to it.
        QCOMPARE(keptSettings().keys(), QList<QString> { QStringLiteral("LANBI_SEARCH_BS") });
        QStringList files;
        for (const QString& folder : { dataFolder(), workFolder() }) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        QVERIFY(files.contains(keptSettingsPath()));
        for (const QString& secret : { search, creation }) {
            QVERIFY2(!holdsSecret(printed, secret), "standard output holds a cookie");
            for (const QString& file : qAsConst(files))
                QVERIFY2(!holdsSecret(readFile(file), secret), qPrintable(file));
        }

        // An emptied field takes the cookie out of the store.
        field(again, QStringLiteral("LANBI_SEARCH_COOKIE"))->clear();
        again.save();
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QCOMPARE(storedCookie(QStringLiteral("LANBI_SEARCH_COOKIE")), QString());
        QCOMPARE(creationCookie(), QStringLiteral("BDUSS=") + creation);
    }

    // A cookie left as the dialog showed it is not written again: what another window stored meanwhile stays.
    void unchangedCookieNotWrittenAgain()
    {
        QVERIFY(saveCookie(QStringLiteral("LANBI_SEARCH_COOKIE"), QStringLiteral("BDUSS=shown")));
        SettingsDialog dialog(nullptr);
        QCOMPARE(field(dialog, QStringLiteral("LANBI_SEARCH_COOKIE"))->text(), QStringLiteral("BDUSS=shown"));
        QVERIFY(saveCookie(QStringLiteral("LANBI_SEARCH_COOKIE"), QStringLiteral("BDUSS=meanwhile")));

        dialog.save();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(storedCookie(QStringLiteral("LANBI_SEARCH_COOKIE")), QStringLiteral("BDUSS=meanwhile"));
    }

    // A kept value longer than its field shows its beginning, where it says what it is.
    void longValueShowsItsBeginning()
    {
        const QString referer = QStringLiteral("https://www.baidu.com/s?wd=") + QString(300, QLatin1Char('a'));
        QCOMPARE(saveKeptSettings({ { QStringLiteral("LANBI_SEARCH_REFERER"), referer } }), QString());
        SettingsDialog dialog(nullptr);
        QLineEdit* shown = field(dialog, QStringLiteral("LANBI_SEARCH_REFERER"));
        QCOMPARE(shown->text(), referer);
        QCOMPARE(shown->cursorPosition(), 0);
    }

    void environmentWins_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("fromEnvironment");
        QTest::addColumn<QString>("fromDialog");
        QTest::newRow("isid") << "LANBI_SEARCH_ISID" << kGoodIsid << "fedcba9876543210";
        QTest::newRow("oq") << "LANBI_SEARCH_OQ"
                            << "环境里的词"
                            << "对话框里的词";
        QTest::newRow("time limit") << "LANBI_TIMEOUT_MS"
                                    << "1500"
                                    << "2500";
        QTest::newRow("cookie") << "LANBI_SEARCH_COOKIE"
                                << "BDUSS=env"
                                << "BDUSS=dialog";
    }
    void environmentWins()
    {
        QFETCH(QString, variable);
        QFETCH(QString, fromEnvironment);
        QFETCH(QString, fromDialog);
        const auto now = [&variable] {
            const Settings s = Settings::current();
            const QHash<QString, QString> values = { { QStringLiteral("LANBI_SEARCH_ISID"), s.searchIsid },
                { QStringLiteral("LANBI_SEARCH_OQ"), s.searchOq },
                { QStringLiteral("LANBI_TIMEOUT_MS"), QString::number(s.timeoutMs) },
                { QStringLiteral("LANBI_SEARCH_COOKIE"), searchCookie() } };
            return values.value(variable);
        };
        qputenv(variable.toLatin1().constData(), fromEnvironment.toUtf8());
        {
            SettingsDialog dialog(nullptr);
            auto* note = dialog.findChild<QLabel*>(variable + QStringLiteral("_overridden"));
            QVERIFY(note);
            QVERIFY2(note->text().contains(variable), qPrintable(note->text()));
            // Only the fields whose variable is set say so.
            for (const QString& other : kCookieSettings + kKeptSettings) {
                if (other != variable)
                    QVERIFY2(!dialog.findChild<QLabel*>(other + QStringLiteral("_overridden")), qPrintable(other));
            }
            // The dialog shows its own value, not the environment's.
            QVERIFY(field(dialog, variable)->text() != fromEnvironment);
            field(dialog, variable)->setText(fromDialog);
            dialog.save();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(now(), fromEnvironment);
        if (variable == QLatin1String("LANBI_TIMEOUT_MS"))
            QCOMPARE(Settings::currentTimeoutMs(), fromEnvironment.toInt());
        qunsetenv(variable.toLatin1().constData());
        QCOMPARE(now(), fromDialog);
        if (variable == QLatin1String("LANBI_TIMEOUT_MS"))
            QCOMPARE(Settings::currentTimeoutMs(), fromDialog.toInt());
        SettingsDialog reopened(nullptr);
        QCOMPARE(field(reopened, variable)->text(), fromDialog);
        QVERIFY(!reopened.findChild<QLabel*>(variable + QStringLiteral("_overridden")));
    }

    // The kept file is read at start; a value in it that its check refuses stands for nothing.
    void keptValuesReadAtStart()
    {
        QVERIFY(QDir().mkpath(QFileInfo(keptSettingsPath()).absolutePath()));
        QVERIFY(writeFile(keptSettingsPath(),
            "{\"LANBI_SEARCH_ISID\":\"ABC\",\"LANBI_SEARCH_OQ\":\"文件里的词\",\"LANBI_TIMEOUT_MS\":\"3000\","
            "\"LANBI_SEARCH_COOKIE\":\"BDUSS=file\"}"));
        const QString compiledIsid = Settings::current().searchIsid;
        QVERIFY(Settings::current().searchOq != QStringLiteral("文件里的词"));
        loadKeptSettings();
        const Settings s = Settings::current();
        QCOMPARE(s.searchOq, QStringLiteral("文件里的词"));
        QCOMPARE(s.timeoutMs, 3000);
        QCOMPARE(s.searchIsid, compiledIsid);
        QVERIFY(s.problems().isEmpty());
        QCOMPARE(searchCookie(), QString());
    }

    void accountPageOpensTheDialog()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR)));
        Myui win;
        QPushButton* button = widget<QPushButton>(win, "pushButton_settings");
        QCOMPARE(button->text(), QStringLiteral("设置"));
        QCOMPARE(button->parentWidget(), widget<QWidget>(win, "page"));
        // In the free band above the rule, clear of every other widget of the page.
        QVERIFY(button->geometry().bottom() < widget<QWidget>(win, "line")->geometry().top());
        for (QWidget* other : button->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != button)
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
        }
        const QList<SeenBox> seen = withBoxes([button] { button->click(); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("设置"));
        QCOMPARE(seen[0].parent, &win);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
