// main: the entry; builds the hidden main window and the sign-in window, then runs the event loop.
#include "function/allocator.h"
#include "function/get_data.h"
#include "function/http_session.h"
#include "function/settings.h"
#include "logingui/login.h"
#include "maingui/main_gui.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[])
{
    keepFreedMemory();
    initHttpLibrary();
    QApplication app(argc, argv);
    // Names the folder of what the program keeps for the user (the application data folder), on every platform.
    QCoreApplication::setApplicationName(QStringLiteral("lanbi"));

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

    Myui gui;
    Login login(&gui);
    login.setWindowIcon(QIcon(QStringLiteral("imgs/logo.ico")));
    login.setWindowTitle(QStringLiteral("澜笔AI用户登陆"));
    login.show();
    app.exec();
    return 0;
}
