// high_dpi: makes the windows follow the screen's scale, as far as the screen has room for them; called before the
// application object is made.
#pragma once

#include <QByteArray>
#include <QSize>

// The largest window, the main window's form, in logical pixels: each screen's factor leaves room for it.
constexpr QSize kLargestWindow(1087, 687);

// The forms place every widget at fixed pixel positions. Without Qt's scaling a screen at 125 % or 150 % gets
// larger fonts in the same geometry and clips the texts; with it, geometry and fonts are scaled together. The
// factor is taken as the screen gives it (1.25, 1.5): rounded to a whole number, 125 % would clip again and 150 %
// would make the windows a third larger than the screen asks for.
void enableHighDpiScaling();

// The factor at which `window` (logical pixels) is drawn on a screen at `factor` whose available area is
// `available` logical pixels at that factor: `factor` itself where the window fits, else the largest whole percent
// at which it fits, never below the smallest readable factor.
double fittingFactor(double factor, QSize window, QSize available);

// Looks at the screens once, before the application object is made, with the factors the desktop and the
// environment give them. Where the largest window would not fit a screen at its factor, every screen gets its
// factor through Qt's variables: the fitting one for that screen, its own for the others. A frameless window of
// fixed size cannot be made smaller or moved back by the user, so it must fit as it opens.
class ScreenFit
{
public:
    ScreenFit(int argc, char** argv, QSize largest = kLargestWindow);

    // Once the application object is made (Qt has read the variables then): the environment as it was, so that
    // the programs started from here (the browser) scale as the desktop says.
    void restoreEnvironment() const;

    bool lowered = false; // some screen's factor was lowered

private:
    struct Saved
    {
        bool set = false;
        QByteArray value;
    };
    Saved scaleFactor;
    Saved screenFactors;
};
