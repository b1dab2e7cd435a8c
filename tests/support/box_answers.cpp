// box_answers: answers the message boxes of a test's action, the question of a box with buttons of its own by name.
#include "support/box_answers.h"

#include <QAbstractButton>
#include <QApplication>

#include <utility>

BoxAnswers::BoxAnswers(QString button)
    : button(std::move(button))
{
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [this] { answer(); });
    watcher.start();
}

void BoxAnswers::answer()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Seen s { box->windowTitle(), box->text(), {}, box->icon(), box->parentWidget() };
    QAbstractButton* chosen = nullptr;
    const QList<QAbstractButton*> buttons = box->buttons();
    for (QAbstractButton* b : buttons) {
        if (b->isVisibleTo(box))
            s.buttons << b->text();
        if (b->text() == button)
            chosen = b;
    }
    seen << s;
    if (box->button(QMessageBox::Ok))
        box->button(QMessageBox::Ok)->click();
    else if (chosen)
        chosen->click();
    else
        box->close();
}
