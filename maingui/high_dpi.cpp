// high_dpi: makes the windows follow the screen's scale, as far as the screen has room for them; called before the
// application object is made.
#include "maingui/high_dpi.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* const kScaleFactor = "QT_SCALE_FACTOR";
const char* const kScreenFactors = "QT_SCREEN_SCALE_FACTORS";
// Below three quarters the forms' 9-point texts come out under 7 points, too small to read; a screen smaller still
// gets the windows at this factor, their title buttons kept on the screen.
constexpr double kSmallestFactor = 0.75;
constexpr double kPercent = 100.0;
// Qt rounds a screen's logical size from its pixels; one pixel less keeps the window inside whichever way it went.
constexpr int kRoundingPixels = 1;

} // namespace

void enableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}

double fittingFactor(double factor, QSize window, QSize available)
{
    if (window.width() <= available.width() && window.height() <= available.height())
        return factor;
    const double room = std::min((available.width() * factor - kRoundingPixels) / window.width(),
        (available.height() * factor - kRoundingPixels) / window.height());
    return std::max(std::floor(room * kPercent) / kPercent, std::min(factor, kSmallestFactor));
}

ScreenFit::ScreenFit(int argc, char** argv, QSize largest)
    : scaleFactor { qEnvironmentVariableIsSet(kScaleFactor), qgetenv(kScaleFactor) }
    , screenFactors { qEnvironmentVariableIsSet(kScreenFactors), qgetenv(kScreenFactors) }
{
    QStringList factors;
    {
        // The application takes Qt's own arguments (-platform, -display) out of the list it is given: the real
        // one must find them still there.
        std::vector<char*> arguments(argv, argv + argc + 1);
        QGuiApplication look(argc, arguments.data());
        for (const QScreen* screen : QGuiApplication::screens()) {
            const double factor = screen->devicePixelRatio();
            const double fitting = fittingFactor(factor, largest, screen->availableGeometry().size());
            lowered = lowered || fitting < factor;
            factors << QString::number(fitting);
        }
    }
    if (!lowered)
        return;
    // A factor per screen in the order Qt lists them, each the whole factor of its screen: QT_SCALE_FACTOR, which
    // Qt would multiply in, is already part of it.
    qputenv(kScreenFactors, factors.join(QLatin1Char(';')).toLatin1());
    qputenv(kScaleFactor, "1");
}

void ScreenFit::restoreEnvironment() const
{
    if (!lowered)
        return;
    for (const auto& [name, saved] :
        { std::pair { kScaleFactor, scaleFactor }, std::pair { kScreenFactors, screenFactors } }) {
        if (saved.set)
            qputenv(name, saved.value);
        else
            qunsetenv(name);
    }
}
