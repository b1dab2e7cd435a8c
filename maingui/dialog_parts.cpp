// dialog_parts: what the program's own dialogs are made of alike: a hint above, 保存 and 取消 below.
#include "maingui/dialog_parts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

QLabel* hintLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setObjectName(objectName);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    return hint;
}

QDialogButtonBox* saveCancelButtons(const QString& objectName, QWidget* parent)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, parent);
    buttons->setObjectName(objectName);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    return buttons;
}
