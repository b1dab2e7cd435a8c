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

// The two round title buttons: look, tooltips and the clicks that minimise and close `window`.
void setUpTitleButtons(QWidget* window, QPushButton* minimise, QPushButton* close);
