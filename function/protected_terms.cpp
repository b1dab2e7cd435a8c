// protected_terms: the words a rewrite must keep: the user's list in its file, and what a rewrite lost.
#include "function/protected_terms.h"

#include "function/kept_data.h"
#include "function/text_util.h"
#include "function/whole_file.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// A list a person keeps is a few kilobytes; a file far beyond that is not one.
constexpr qint64 kMaxTermsFileBytes = 1024 * 1024;
constexpr QChar kByteOrderMark(0xFEFF);

// Digits of any script (full-width ones too), as runs.
const QRegularExpression kDigitRun(QStringLiteral("\\d+"), QRegularExpression::UseUnicodePropertiesOption);

QHash<QString, int> digitRuns(const QString& text)
{
    QHash<QString, int> runs;
    auto it = kDigitRun.globalMatch(text);
    while (it.hasNext())
        ++runs[it.next().captured()];
    return runs;
}

} // namespace

QString protectedTermsPath()
{
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kProtectedTermsFile);
}

QStringList parseProtectedTerms(const QString& text)
{
    QStringList terms;
    QSet<QString> seen;
    for (const QString& line : normalizeLineEnds(text).split(QLatin1Char('\n'))) {
        const QString term = line.trimmed();
        if (term.isEmpty() || seen.contains(term))
            continue;
        seen.insert(term);
        terms << term;
    }
    return terms;
}

TermsLoad loadProtectedTerms(const QString& path)
{
    TermsLoad load;
    if (path.isEmpty()) {
        load.problem = QStringLiteral("找不到保存保护词的文件夹");
        return load;
    }
    QFile file(path);
    if (!file.exists()) {
        load.terms = QStringList();
        return load;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        load.problem = QStringLiteral("无法读取“%1”（%2）").arg(QDir::toNativeSeparators(path), file.errorString());
        return load;
    }
    if (file.size() > kMaxTermsFileBytes) {
        load.problem = QStringLiteral("“%1”大于 1 MB，不是保护词文件").arg(QDir::toNativeSeparators(path));
        return load;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        load.problem = QStringLiteral("无法读取“%1”（%2）").arg(QDir::toNativeSeparators(path), file.errorString());
        return load;
    }
    std::optional<QString> text = decodeStrictUtf8(bytes);
    if (!text) {
        load.problem = QStringLiteral("“%1”不是 UTF-8 编码的文本").arg(QDir::toNativeSeparators(path));
        return load;
    }
    // Windows' Notepad starts a UTF-8 file with a byte-order mark.
    if (text->startsWith(kByteOrderMark))
        text->remove(0, 1);
    load.terms = parseProtectedTerms(*text);
    return load;
}

QString saveProtectedTerms(const QString& path, const QStringList& terms)
{
    if (path.isEmpty())
        return QStringLiteral("找不到保存保护词的文件夹");
    QString text;
    for (const QString& term : terms)
        text += term + QLatin1Char('\n');
    const QByteArray bytes = toPlatformLineEnds(text).toUtf8();
    const QString error = writeWhole(path, bytes);
    if (!error.isEmpty())
        return QStringLiteral("无法写入“%1”（%2）").arg(QDir::toNativeSeparators(path), error);
    return {};
}

QStringList missingAfterRewrite(const QString& source, const QString& rewrite, const QStringList& terms)
{
    QStringList missing;
    for (const QString& term : terms) {
        const int inSource = term.isEmpty() ? 0 : source.count(term);
        if (inSource > 0 && rewrite.count(term) < inSource && !missing.contains(term))
            missing << term;
    }
    const QHash<QString, int> kept = digitRuns(rewrite);
    QHash<QString, int> inSource;
    auto it = kDigitRun.globalMatch(source);
    while (it.hasNext()) {
        const QString run = it.next().captured();
        ++inSource[run];
        if (inSource[run] > kept.value(run) && !missing.contains(run))
            missing << run;
    }
    return missing;
}
