// frameless: the window behaviour that the sign-in and main windows share (drag, title buttons, room on the screen).
#pragma once

#include <QPoint>

#include <QRect>

class QMouseEvent;
class QPushButton;
class QWidget;

// Moves a frameless window while the left button alone is held on a part that does not take
// the mouse itself. Only a press that reached the window starts a drag: a button pressed and then
// left passes the later moves on to the window, and those must not move it.
class WindowDrag
{
public:
    void press(QWidget* window, QMouseEvent* event);
    void move(QWidget* window, QMouseEvent* event);
    void release(QMouseEvent* event);

    QPoint dragPosition;

private:
    bool dragging = false;
};

// Every label of `window` leaves the mouse to it, so that the window can be dragged by its labels too: a label
// holding rich text would otherwise take presses and moves for links, and none of them has a link to follow.
void letLabelsDrag(QWidget* window);

// The two round title buttons: look, tooltips and the clicks that minimise and close `window`, which is kept where
// they can be reached: inside its screen each time it is shown (keepOnScreen).
void setUpTitleButtons(QWidget* window, QPushButton* minimise, QPushButton* close);

// Where a window of frame `frame` stands inside `available`, moved as little as it can be. A window larger than
// the area keeps its top right corner in it, where the title buttons are.
QRect insideArea(const QRect& frame, const QRect& available);

// From now on each time `window` is shown it is moved inside the available area of the screen it opens on (never
// onto another screen), since a frameless window has no title bar the desktop would keep reachable.
void keepOnScreen(QWidget* window);
