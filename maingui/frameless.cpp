// frameless: the window behaviour that the sign-in and main windows share (drag, title buttons, room on the screen).
#include "maingui/frameless.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Moves its window inside its screen whenever the window is shown.
class ScreenKeeper : public QObject
{
public:
    explicit ScreenKeeper(QWidget* window)
        : QObject(window)
        , window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Show)
            keep();
        return false;
    }

private:
    void keep()
    {
        // The screen Qt opened the window on; before it has a native window, the one under its middle.
        const QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : nullptr;
        if (!screen)
            screen = QGuiApplication::screenAt(window->frameGeometry().center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect frame = window->frameGeometry();
        const QRect inside = insideArea(frame, screen->availableGeometry());
        if (inside != frame)
            window->move(inside.topLeft());
    }

    QWidget* window;
};

} // namespace

void WindowDrag::press(QWidget* window, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragPosition = event->globalPos() - window->frameGeometry().topLeft();
    dragging = true;
    event->accept();
}

void WindowDrag::move(QWidget* window, QMouseEvent* event)
{
    // Exactly the left button: left and right together move nothing.
    if (!dragging || event->buttons() != Qt::LeftButton)
        return;
    window->move(event->globalPos() - dragPosition);
    event->accept();
}

void WindowDrag::release(QMouseEvent* event)
{
    if (!event->buttons().testFlag(Qt::LeftButton))
        dragging = false;
}

void letLabelsDrag(QWidget* window)
{
    for (QLabel* label : window->findChildren<QLabel*>())
        label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void setUpTitleButtons(QWidget* window, QPushButton* minimise, QPushButton* close)
{
    minimise->setToolTip(QStringLiteral("最小化"));
    close->setToolTip(QStringLiteral("关闭"));
    minimise->setStyleSheet(
        QStringLiteral("QPushButton{background:rgb(0, 255, 0);border-radius:6px;border-style:outset;}"
                       "QPushButton:hover{background:rgb(76, 76, 76);}"));
    close->setStyleSheet(QStringLiteral("QPushButton{background:rgb(255, 0, 0);border-radius:5px;border-style:outset;}"
                                        "QPushButton:hover{background:rgb(76, 76, 76);}"));
    QObject::connect(minimise, &QPushButton::clicked, window, &QWidget::showMinimized);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    keepOnScreen(window);
}

QRect insideArea(const QRect& frame, const QRect& available)
{
    // Where the area is too small, the right edge and the top stay in it.
    const int lastLeft = available.left() + available.width() - frame.width();
    const int lastTop = available.top() + available.height() - frame.height();
    const int left = lastLeft < available.left() ? lastLeft : std::clamp(frame.left(), available.left(), lastLeft);
    const int top = lastTop < available.top() ? available.top() : std::clamp(frame.top(), available.top(), lastTop);
    return QRect(QPoint(left, top), frame.size());
}

void keepOnScreen(QWidget* window)
{
    new ScreenKeeper(window);
}
