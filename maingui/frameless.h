// frameless: the window behaviour that the sign-in and main windows share (drag, title buttons).
#pragma once

#include <QPoint>

class QMouseEvent;
class QPushButton;
class QWidget;

// Moves a frameless window while the left button alone is held on a part that does not take
// the mouse itself; child buttons and edit fields accept their own events and never reach it.
class WindowDrag
{
public:
    void press(QWidget* window, QMouseEvent* event);
    void move(QWidget* window, QMouseEvent* event);

    QPoint dragPosition;
};

// The two round title buttons: look, tooltips and the clicks that minimise and close `window`.
void setUpTitleButtons(QWidget* window, QPushButton* minimise, QPushButton* close);
