// protected_terms: the words a rewrite must keep (names, figures, keywords): the user's list, kept as a UTF-8 text
// file of one term a line, and what a rewrite lost of them and of the source's figures.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

inline const QString kProtectedTermsFile = QStringLiteral("protected_terms.txt");

// The list's file in the application data folder; empty when that folder cannot be made.
QString protectedTermsPath();

// One term a line, without the spaces around it; empty lines and repeats go.
QStringList parseProtectedTerms(const QString& text);

// What loading the list gave: the terms (none for a file not made yet), or why the file could not be read.
struct TermsLoad
{
    std::optional<QStringList> terms;
    QString problem;
};
TermsLoad loadProtectedTerms(const QString& path);

// Writes the list whole (through QSaveFile); the reason when that failed, else empty.
QString saveProtectedTerms(const QString& path, const QStringList& terms);

// Each term that occurs in the source and less often in the rewrite, then each run of digits of the source that
// occurs less often as a run of its own in the rewrite; each once, in that order.
QStringList missingAfterRewrite(const QString& source, const QString& rewrite, const QStringList& terms);
