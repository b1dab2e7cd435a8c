// danpian/protected_terms_dialog: the dialog that edits the protected terms (保护词), one a line.
#include "maingui/danpian/protected_terms_dialog.h"

#include "function/protected_terms.h"
#include "maingui/dialog_parts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

const QSize kDialogSize(360, 420);

} // namespace

ProtectedTermsDialog::ProtectedTermsDialog(const QStringList& terms, QWidget* parent)
    : QDialog(parent)
    , edit(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("protectedTermsDialog"));
    setWindowTitle(QStringLiteral("保护词"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(kDialogSize);

    QLabel* hint = hintLabel(
        QStringLiteral("每行一个保护词（如人名、品牌、关键词）。转换后，原文中有而转换结果中缺少的保护词和数字"
                       "会在结果上方列出。"),
        QStringLiteral("protectedTermsHint"), this);

    edit->setObjectName(QStringLiteral("protectedTermsEdit"));
    edit->setPlainText(terms.join(QLatin1Char('\n')));
    // A term holds no tab: Tab moves on to the buttons, as in any form.
    edit->setTabChangesFocus(true);

    QDialogButtonBox* buttons = saveCancelButtons(QStringLiteral("protectedTermsButtons"), this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(edit);
    layout->addWidget(buttons);
}

QStringList ProtectedTermsDialog::terms() const
{
    return parseProtectedTerms(edit->toPlainText());
}
