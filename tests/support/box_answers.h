// box_answers: answers the message boxes of a test's action, the question of a box with buttons of its own by name.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

// Answers every message box while it lives: one with buttons of its own (a question) by the button of that text, or
// by closing it when the text is empty; any other with OK.
class BoxAnswers
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QStringList buttons; // the buttons shown
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
    };

    explicit BoxAnswers(QString button);
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    QList<Seen> seen;

private:
    void answer();

    QString button;
    QTimer watcher;
};
