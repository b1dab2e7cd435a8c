// frameless: the window behaviour that the sign-in and main windows share (drag, title buttons).
#pragma once

#include <QPoint>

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

// The two round title buttons: look, tooltips and the clicks that minimise and close `window`.
void setUpTitleButtons(QWidget* window, QPushButton* minimise, QPushButton* close);
