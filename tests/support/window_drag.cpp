// window_drag: a mouse drag as the application delivers it, for the frameless windows' tests.
#include "support/window_drag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

void dragFrom(QWidget* widget, int pressed, int held, const QPoint& offset, const QPoint& local)
{
    const QPoint global = widget->mapToGlobal(local);
    QMouseEvent press(
        QEvent::MouseButtonPress, local, global, Qt::MouseButton(pressed), Qt::MouseButtons(pressed), Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    for (int step = 0; step < 2; ++step) {
        QMouseEvent move(
            QEvent::MouseMove, local + offset, global + offset, Qt::NoButton, Qt::MouseButtons(held), Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, local + offset, global + offset, Qt::MouseButton(pressed),
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}
