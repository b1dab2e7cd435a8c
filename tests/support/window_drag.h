// window_drag: a mouse drag as the application delivers it, for the frameless windows' tests.
#pragma once

#include <QPoint>

class QWidget;

// Presses `pressed` at `local` on `widget`, moves by `offset` twice while `held` is down, and lets go. The moves and
// the release go to `widget` first and on to its parents when it ignores them, as they do after a real press: a pressed
// button takes the first move off it (it only lifts) and passes the next one on.
void dragFrom(QWidget* widget, int pressed, int held, const QPoint& offset, const QPoint& local = QPoint(5, 5));
