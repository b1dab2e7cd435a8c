// high_dpi: makes the windows follow the screen's scale; called before the application object is made.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

// The forms place every widget at fixed pixel positions. Without Qt's scaling a screen at 125 % or 150 % gets
// larger fonts in the same geometry and clips the texts; with it, geometry and fonts are scaled together. The
// factor is taken as the screen gives it (1.25, 1.5): rounded to a whole number, 125 % would clip again and 150 %
// would make the windows a third larger than the screen asks for.
inline void enableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}
