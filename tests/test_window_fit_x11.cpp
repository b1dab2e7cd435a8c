// Tests of the windows' room on a real X server whose screen is smaller than the main window at 150 %: as the
// start-up makes them, both windows open inside the screen with their title buttons on it, wherever they were put.
#include "maingui/high_dpi.h"

#include "logingui/login.h"
#include "maingui/frameless.h"
#include "maingui/main_gui.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// The screen the test is registered with (tests/CMakeLists.txt), and the scale the issue was seen at.
const QSize kScreen(1600, 1000);
const char* const kScale = "1.5";
const double kScaleFactor = 1.5;
// The lowered factor is the largest whole percent that fits: well within a tenth of the one asked for.
const double kMostLowered = 0.1;
constexpr int kXdotoolWaitMs = 10000;

// A rectangle of `widget` in global logical coordinates.
QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Where the X server has the window, in device pixels (xdotool's report).
QRect serverGeometry(const QWidget* window)
{
    QProcess xdotool;
    xdotool.start(
        QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QString::number(quintptr(window->winId())) });
    if (!xdotool.waitForFinished(kXdotoolWaitMs))
        return {};
    const QString report = QString::fromUtf8(xdotool.readAllStandardOutput());
    const auto position = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(report);
    const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(report);
    if (!position.hasMatch() || !size.hasMatch())
        return {};
    return QRect(
        position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt());
}

} // namespace

class TestWindowFitX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Myui> gui;
    std::unique_ptr<Login> login;

    QWidget* window(int which) const
    {
        return which == 0 ? static_cast<QWidget*>(login.get()) : static_cast<QWidget*>(gui.get());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        QVERIFY2(qAbs(pixels.width() - kScreen.width()) <= 1 && qAbs(pixels.height() - kScreen.height()) <= 1,
            qPrintable(QStringLiteral("the screen is %1 x %2 pixels").arg(pixels.width()).arg(pixels.height())));
        gui = std::make_unique<Myui>();
        login = std::make_unique<Login>(gui.get());
    }

    // The scaled main window would not fit, so the start-up lowered the factor, and by as little as it could;
    // what the programs started from here inherit is what the desktop gave.
    void factorLoweredByLittle()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(kLargestWindow.width() * kScaleFactor > kScreen.width());
        QVERIFY(screen->devicePixelRatio() < kScaleFactor);
        QVERIFY2(screen->devicePixelRatio() > kScaleFactor - kMostLowered,
            qPrintable(QString::number(screen->devicePixelRatio())));
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray(kScale));
        QVERIFY(!qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS"));
    }

    void opensInsideTheScreen_data()
    {
        QTest::addColumn<int>("which"); // 0: the sign-in window, 1: the main window
        QTest::addColumn<QPoint>("putAt"); // where the window is before it is shown, in percent of the screen
        QTest::addColumn<QString>("minimise");
        QTest::addColumn<QString>("close");
        const QPoint corners[] = { { 0, 0 }, { 80, 80 }, { -30, -30 } };
        const char* names[] = { "where Qt puts it", "far right and down", "above and left of the screen" };
        for (int which = 0; which < 2; ++which) {
            for (int i = 0; i < 3; ++i) {
                QTest::addRow("%s, %s", which == 0 ? "sign-in window" : "main window", names[i])
                    << which << corners[i] << (which == 0 ? "pushButton_12" : "pushButton_3")
                    << (which == 0 ? "pushButton_11" : "pushButton_2");
            }
        }
    }
    void opensInsideTheScreen()
    {
        QFETCH(int, which);
        QFETCH(QPoint, putAt);
        QFETCH(QString, minimise);
        QFETCH(QString, close);
        QWidget* win = window(which);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        win->hide();
        if (!putAt.isNull())
            win->move(available.width() * putAt.x() / 100, available.height() * putAt.y() / 100);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        // The window as the X server has it, in the screen's pixels.
        QTRY_VERIFY2(QRect(QPoint(0, 0), kScreen).contains(serverGeometry(win)),
            qPrintable(QStringLiteral("xdotool: %1,%2 %3 x %4")
                           .arg(serverGeometry(win).x())
                           .arg(serverGeometry(win).y())
                           .arg(serverGeometry(win).width())
                           .arg(serverGeometry(win).height())));
        QVERIFY2(available.contains(win->frameGeometry()),
            qPrintable(QStringLiteral("frame %1,%2 %3 x %4 in %5 x %6")
                           .arg(win->frameGeometry().x())
                           .arg(win->frameGeometry().y())
                           .arg(win->frameGeometry().width())
                           .arg(win->frameGeometry().height())
                           .arg(available.width())
                           .arg(available.height())));
        QCOMPARE(win->windowHandle()->screen(), screen);
        for (const QString& name : { minimise, close }) {
            const auto* button = win->findChild<QPushButton*>(name);
            QVERIFY(button);
            QVERIFY2(available.contains(globalRect(button)), qPrintable(name));
        }
        // The device pixels the window takes, as the user sees them.
        QVERIFY(win->width() * win->devicePixelRatioF() <= kScreen.width());
        QVERIFY(win->height() * win->devicePixelRatioF() <= kScreen.height());
        win->hide();
    }

    // Where a window is put inside an area, moved as little as it can be, its top right corner kept in the area.
    void insideArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("topLeft");
        const QRect screen(0, 0, 1600, 1000);
        const QRect second(1600, 0, 1366, 768); // a second screen right of the first
        QTest::newRow("inside: not moved") << QRect(100, 50, 525, 314) << screen << QPoint(100, 50);
        QTest::newRow("out right and below") << QRect(1500, 900, 525, 314) << screen << QPoint(1075, 686);
        QTest::newRow("out left and above") << QRect(-40, -8, 525, 314) << screen << QPoint(0, 0);
        QTest::newRow("wider: the right edge in") << QRect(30, 10, 1700, 600) << screen << QPoint(-100, 10);
        QTest::newRow("taller: the top in") << QRect(30, 10, 1000, 1100) << screen << QPoint(30, 0);
        QTest::newRow("on the second screen") << QRect(2500, 700, 1087, 687) << second << QPoint(1879, 81);
        QTest::newRow("half on the first, kept on the second")
            << QRect(1400, 100, 525, 314) << second << QPoint(1600, 100);
    }
    void insideArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QPoint, topLeft);
        QCOMPARE(::insideArea(frame, area), QRect(topLeft, frame.size()));
    }

    void cleanupTestCase()
    {
        login.reset();
        gui.reset();
    }
};

// As the start-up: the screens looked at before the application is made.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", kScale);
    enableHighDpiScaling();
    const ScreenFit fit(argc, argv);
    QApplication app(argc, argv);
    fit.restoreEnvironment();
    TestWindowFitX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_fit_x11.moc"
