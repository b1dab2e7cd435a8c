// danpian/protected_terms_dialog: the dialog that edits the protected terms (保护词), one a line.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

class ProtectedTermsDialog : public QDialog
{
    Q_OBJECT
public:
    ProtectedTermsDialog(const QStringList& terms, QWidget* parent);

    // The list as edited: one term a line, empty lines and repeats left out.
    QStringList terms() const;

private:
    QPlainTextEdit* edit;
};
