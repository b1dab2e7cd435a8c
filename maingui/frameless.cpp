// frameless: the window behaviour that the sign-in and main windows share (drag, title buttons).
#include "maingui/frameless.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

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
}
