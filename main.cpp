// main: the entry; makes the hidden main window and the sign-in window, then runs the event loop.
#include "function/allocator.h"
#include "function/get_data.h"
#include "function/http_session.h"
#include "function/settings.h"
#include "logingui/login.h"
#include "maingui/high_dpi.h"
#include "maingui/main_gui.h"
#include "maingui/qt_chinese.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace {

const char* const kGlIntegration = "QT_XCB_GL_INTEGRATION";

} // namespace

int main(int argc, char* argv[])
{
    keepFreedMemory();
    initHttpLibrary();
    // The windows draw nothing with OpenGL, yet on X11 Qt loads the system's OpenGL driver to choose the visual of
    // the first window (with Mesa about 55 ms and 50 MiB, before the sign-in window can be mapped); without its
    // OpenGL integration the windows get a visual of the same depth and look the same. A choice made in the
    // environment is kept, and since Qt reads it when the first window is made, it is taken back after that, so
    // that programs started from here (the browser) do not inherit it.
    const bool noOpenGl = !qEnvironmentVariableIsSet(kGlIntegration);
    if (noOpenGl)
        qputenv(kGlIntegration, "none");
    enableHighDpiScaling();
    const ScreenFit fit(argc, argv);
    QApplication app(argc, argv);
    fit.restoreEnvironment();
    // Names the folder of what the program keeps for the user (the application data folder), on every platform.
    QCoreApplication::setApplicationName(QStringLiteral("lanbi"));
    // Before the first box, the settings' one included; without the translation the texts of Qt stay English.
    loadQtChinese();
    // What the settings dialog kept stands in for the compiled-in values from the start.
    loadKeptSettings();

    const QStringList problems = Settings::current().problems();
    if (!problems.isEmpty()) {
        for (const QString& problem : problems)
            std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
#ifdef Q_OS_WIN
        // A window program has no console there: without the box it would end without a word.
        QMessageBox::critical(nullptr, QStringLiteral("错误"), problems.join(QLatin1Char('\n')));
#endif
        return 1;
    }
    // The successful sign-in hands the service session over inside a queued record.
    qRegisterMetaType<DataPtr>("DataPtr");

    // The hidden main window is built as soon as the sign-in window is on screen (or by a sign-in that comes
    // first): nothing shows it or any of its pictures before a sign-in, and building its pages took longer than
    // everything else the sign-in window waits for.
    Myui gui(Myui::Build::Later);
    Login login(&gui);
    login.setWindowIcon(QIcon(QStringLiteral("imgs/logo.ico")));
    login.setWindowTitle(QStringLiteral("澜笔AI用户登陆"));
    gui.buildAfterFirstPaint(&login);
    login.show();
    if (noOpenGl)
        qunsetenv(kGlIntegration);
    app.exec();
    return 0;
}
