// dialog_parts: what the program's own dialogs are made of alike: a hint above, 保存 and 取消 below.
#pragma once

#include <QString>

class QDialogButtonBox;
class QLabel;
class QWidget;

// A wrapped line of plain text over a dialog's fields.
QLabel* hintLabel(const QString& text, const QString& objectName, QWidget* parent);
// The buttons "保存" (accepted) and "取消" (rejected).
QDialogButtonBox* saveCancelButtons(const QString& objectName, QWidget* parent);
