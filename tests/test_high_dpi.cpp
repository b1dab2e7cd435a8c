// Tests of high_dpi: both windows on scaled screens are their pixel geometry scaled, with every text as unclipped
// as on an unscaled screen; on a screen too small for the scaled main window, scaled by the largest whole percent
// at which it fits.
#include "maingui/high_dpi.h"

#include "logingui/login.h"
#include "maingui/main_gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cstring>

namespace {

// The test binary runs itself with this argument as the program under a scale, on an X server of its own with a
// screen of a given size, and reads what it reports.
const char* const kReportArgument = "--report-windows";
// Room for both windows at 200 %.
const QString kLargeScreen = QStringLiteral("2560x1600");
constexpr int kPercent = 100;
// Smaller than this the texts could not be read: a screen smaller still gets the windows at this factor.
constexpr double kSmallestFactor = 0.75;
const QSize kSignInSize(525, 314);
const QSize kMainSize(1087, 687);
constexpr int kChildWaitMs = 60000;
// The same font drawn at another device pixel ratio may be hinted to a width one logical pixel off.
constexpr int kHintingSlack = 1;

struct Fit
{
    QSize size;
    QSize needed;
};

struct Report
{
    QHash<QString, QSize> windows;
    QHash<QString, Fit> texts;
    QString raw;
};

// How much a text would need beyond its widget, in logical pixels (0 where it fits).
QSize overflow(const Fit& fit)
{
    return QSize(qMax(0, fit.needed.width() - fit.size.width()), qMax(0, fit.needed.height() - fit.size.height()));
}

// The factor at which the main window is expected on a screen of `screen` device pixels at `factor`: that factor
// where the window fits, else the largest whole percent at which it does, but not under the smallest factor.
double expectedFactor(double factor, const QSize& screen)
{
    const auto fits = [&](double f) {
        return qRound(kMainSize.width() * f) <= screen.width() && qRound(kMainSize.height() * f) <= screen.height();
    };
    if (fits(factor))
        return factor;
    int percent = qFloor(factor * kPercent);
    while (percent > 1 && !fits(double(percent) / kPercent))
        --percent;
    return qMax(double(percent) / kPercent, kSmallestFactor);
}

// The program's side: both windows as start-up makes them, shown; each window's size in device pixels and each
// text's room and need in logical pixels, one line each.
int reportWindows(int argc, char** argv)
{
    enableHighDpiScaling();
    const ScreenFit fit(argc, argv);
    QApplication app(argc, argv);
    fit.restoreEnvironment();
    Myui gui;
    Login login(&gui);
    login.show();
    gui.show();
    if (!QTest::qWaitForWindowExposed(&login) || !QTest::qWaitForWindowExposed(&gui))
        return 1;

    QTextStream out(stdout);
    for (QWidget* window : { static_cast<QWidget*>(&login), static_cast<QWidget*>(&gui) }) {
        // The drawn picture of the window: its size is the window's in device pixels.
        const QPixmap drawn = window->grab();
        out << "window " << window->objectName() << ' ' << drawn.width() << ' ' << drawn.height() << '\n';
        QList<QWidget*> widgets;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                widgets.append(label);
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (!button->text().isEmpty())
                widgets.append(button);
        for (QWidget* widget : widgets) {
            QSize needed = widget->sizeHint();
            auto* label = qobject_cast<QLabel*>(widget);
            // A wrapped label needs height for its width, not the width of one long line.
            if (label && label->wordWrap())
                needed = QSize(widget->width(), widget->heightForWidth(widget->width()));
            out << "text " << window->objectName() << '/' << widget->objectName() << ' ' << widget->width() << ' '
                << widget->height() << ' ' << needed.width() << ' ' << needed.height() << '\n';
        }
    }
    return 0;
}

} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir workDir;
    Report unscaled;

    // The windows of a run of this binary as the program on a screen of `screen` ("<width>x<height>") pixels, with
    // these variables added to its environment.
    Report runScaled(const QHash<QString, QString>& variables, const QString& screen = kLargeScreen)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANBI_XVFB_SCREEN"), screen + QStringLiteral("x24"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(workDir.path());
        program.start(QStringLiteral(LANBI_SOURCE_DIR "/scripts/in-xvfb.sh"),
            { QCoreApplication::applicationFilePath(), QString::fromLatin1(kReportArgument) });
        Report report;
        if (!program.waitForFinished(kChildWaitMs) || program.exitStatus() != QProcess::NormalExit
            || program.exitCode() != 0) {
            program.kill();
            program.waitForFinished();
            report.raw = QString::fromLocal8Bit(program.readAllStandardError());
            return report;
        }
        report.raw = QString::fromUtf8(program.readAllStandardOutput());
        for (const QString& line : report.raw.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() == 4 && f[0] == QLatin1String("window"))
                report.windows.insert(f[1], QSize(f[2].toInt(), f[3].toInt()));
            else if (f.size() == 6 && f[0] == QLatin1String("text"))
                report.texts.insert(f[1], { QSize(f[2].toInt(), f[3].toInt()), QSize(f[4].toInt(), f[5].toInt()) });
        }
        return report;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(workDir.isValid());
        // The images, so that buttons need room for their icons as in the program; no remembered sign-in.
        QVERIFY(QFile::link(QStringLiteral(LANBI_SOURCE_DIR "/imgs"), workDir.filePath(QStringLiteral("imgs"))));
        // Fonts differ by machine, so no text has a width known in advance: the unscaled run on a 96 dpi screen
        // is the measure each scaled run is held to.
        unscaled = runScaled({ { QStringLiteral("QT_FONT_DPI"), QStringLiteral("96") } });
        QVERIFY2(unscaled.windows.size() == 2, qPrintable(unscaled.raw));
        QCOMPARE(unscaled.windows.value(QStringLiteral("Form")), kSignInSize);
        QCOMPARE(unscaled.windows.value(QStringLiteral("MainWindow")), kMainSize);
        // The size the start-up leaves room for is the main window's.
        QCOMPARE(kLargestWindow, kMainSize);
        // A label or button of every kind the windows show took part.
        QVERIFY(unscaled.texts.contains(QStringLiteral("Form/label_2")));
        QVERIFY(unscaled.texts.contains(QStringLiteral("Form/pushButton")));
        QVERIFY(unscaled.texts.contains(QStringLiteral("MainWindow/pushButton_15")));
        QVERIFY(unscaled.texts.contains(QStringLiteral("MainWindow/radioButton")));
    }

    void windowsAreScaledAndTextsFit_data()
    {
        QTest::addColumn<QString>("dpi");
        QTest::addColumn<QString>("scaleFactor");
        QTest::addColumn<double>("asked");
        QTest::addColumn<QString>("screen");
        // A screen's scale reaches the program as its logical dots per inch (QT_FONT_DPI stands in for the
        // desktop's setting); QT_SCALE_FACTOR is Qt's own factor on top of an unscaled screen. Every run names
        // its dots per inch, since the X server's own comes from a physical size it makes up.
        QTest::newRow("QT_SCALE_FACTOR=1.5") << "96"
                                             << "1.5" << 1.5 << kLargeScreen;
        QTest::newRow("screen at 125 %") << "120" << QString() << 1.25 << kLargeScreen;
        QTest::newRow("screen at 150 %") << "144" << QString() << 1.5 << kLargeScreen;
        QTest::newRow("screen at 175 %") << "168" << QString() << 1.75 << kLargeScreen;
        QTest::newRow("screen at 200 %") << "192" << QString() << 2.0 << kLargeScreen;
        // Screens smaller than the scaled main window.
        QTest::newRow("QT_SCALE_FACTOR=1.5 on 1600 x 1000") << "96"
                                                            << "1.5" << 1.5 << "1600x1000";
        QTest::newRow("screen at 150 % on 1600 x 1000") << "144" << QString() << 1.5 << "1600x1000";
        QTest::newRow("QT_SCALE_FACTOR=1.75 on 1600 x 1000") << "96"
                                                             << "1.75" << 1.75 << "1600x1000";
        QTest::newRow("QT_SCALE_FACTOR=1.25 on 1366 x 768") << "96"
                                                            << "1.25" << 1.25 << "1366x768";
        QTest::newRow("1366 x 768 at 100 %") << "96" << QString() << 1.0 << "1366x768";
        QTest::newRow("1366 x 768 at 125 %") << "120" << QString() << 1.25 << "1366x768";
        QTest::newRow("1366 x 768 at 150 %") << "144" << QString() << 1.5 << "1366x768";
        QTest::newRow("1366 x 768 at 175 %") << "168" << QString() << 1.75 << "1366x768";
        QTest::newRow("QT_SCALE_FACTOR=2 on 1366 x 768") << "96"
                                                         << "2" << 2.0 << "1366x768";
        QTest::newRow("800 x 600 at 100 %") << "96" << QString() << 1.0 << "800x600";
    }
    void windowsAreScaledAndTextsFit()
    {
        QFETCH(QString, dpi);
        QFETCH(QString, scaleFactor);
        QFETCH(double, asked);
        QFETCH(QString, screen);
        QHash<QString, QString> variables { { QStringLiteral("QT_FONT_DPI"), dpi } };
        if (!scaleFactor.isEmpty())
            variables.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
        const Report scaled = runScaled(variables, screen);
        QVERIFY2(scaled.windows.size() == 2, qPrintable(scaled.raw));
        const QStringList side = screen.split(QLatin1Char('x'));
        const double factor = expectedFactor(asked, QSize(side[0].toInt(), side[1].toInt()));

        QCOMPARE(scaled.windows.value(QStringLiteral("Form")),
            QSize(qRound(kSignInSize.width() * factor), qRound(kSignInSize.height() * factor)));
        QCOMPARE(scaled.windows.value(QStringLiteral("MainWindow")),
            QSize(qRound(kMainSize.width() * factor), qRound(kMainSize.height() * factor)));

        QCOMPARE(scaled.texts.size(), unscaled.texts.size());
        for (auto it = unscaled.texts.cbegin(); it != unscaled.texts.cend(); ++it) {
            QVERIFY2(scaled.texts.contains(it.key()), qPrintable(it.key()));
            const Fit fit = scaled.texts.value(it.key());
            // Logical geometry stays that of the form; only device pixels grow.
            QCOMPARE(fit.size, it.value().size);
            const QSize before = overflow(it.value());
            const QSize now = overflow(fit);
            QVERIFY2(now.width() <= before.width() + kHintingSlack && now.height() <= before.height() + kHintingSlack,
                qPrintable(QStringLiteral("%1 in %2 x %3 needs %4 x %5 (unscaled %6 x %7)")
                               .arg(it.key())
                               .arg(fit.size.width())
                               .arg(fit.size.height())
                               .arg(fit.needed.width())
                               .arg(fit.needed.height())
                               .arg(it.value().needed.width())
                               .arg(it.value().needed.height())));
        }
    }

    // The factor for a window of 1000 x 500 logical pixels on a screen at `factor` with `available` logical pixels
    // at that factor: the largest whole percent at which it fits with a pixel to spare, never raised, and never
    // lowered under three quarters (a screen already under it keeps its own).
    void fittingFactor_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<double>("fitting");
        QTest::newRow("room: the factor itself") << 1.5 << QSize(1000, 500) << 1.5;
        QTest::newRow("too narrow: a pixel to spare") << 1.0 << QSize(900, 800) << 0.89;
        QTest::newRow("too narrow: down to the whole percent") << 1.0 << QSize(908, 800) << 0.9;
        QTest::newRow("too low at 200 %") << 2.0 << QSize(600, 200) << 0.79;
        QTest::newRow("too small even at 75 %") << 1.0 << QSize(500, 300) << 0.75;
        QTest::newRow("a screen already under 75 %") << 0.5 << QSize(800, 400) << 0.5;
    }
    void fittingFactor()
    {
        QFETCH(double, factor);
        QFETCH(QSize, available);
        QFETCH(double, fitting);
        QCOMPARE(::fittingFactor(factor, QSize(1000, 500), available), fitting);
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kReportArgument) == 0)
        return reportWindows(argc, argv);
    QCoreApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_high_dpi.moc"
