// file_choice: the files chosen in the multi-file dialog, in the order the user gave them, and their list as a tip.
#include "function/file_choice.h"

#include "function/text_util.h"

#include <QDir>
#include <QSet>

namespace {

// The names of the field as the dialog reads them: the whole text, or each name between a pair of double quotes.
QStringList fieldNames(const QString& nameField)
{
    if (!nameField.contains(QLatin1Char('"')))
        return { nameField };
    const QStringList tokens = nameField.split(QLatin1Char('"'));
    QStringList names;
    for (int i = 1; i < tokens.size(); i += 2)
        names << tokens.at(i);
    return names;
}

} // namespace

QStringList inTypedOrder(const QStringList& chosen, const QString& nameField, const QString& folder,
    const std::function<bool(const QString& path)>& isFile)
{
    QStringList typed;
    for (const QString& name : fieldNames(nameField)) {
        const QString path = QDir::cleanPath(QDir::isAbsolutePath(name) ? name : folder + QLatin1Char('/') + name);
        if (!typed.contains(path))
            typed << path;
    }
    const QSet<QString> chosenSet(chosen.cbegin(), chosen.cend());
    const QSet<QString> typedSet(typed.cbegin(), typed.cend());
    if (chosen.isEmpty() || !typedSet.contains(chosenSet))
        return chosen;
    for (const QString& path : typed) {
        if (!chosenSet.contains(path) && !isFile(path))
            return chosen;
    }
    return typed;
}

QStringList namePatterns(const QString& nameFilter)
{
    const int open = nameFilter.lastIndexOf(QLatin1Char('('));
    const int close = nameFilter.lastIndexOf(QLatin1Char(')'));
    const QString patterns = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    return patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString fileListTip(const QStringList& paths)
{
    if (paths.isEmpty())
        return {};
    QStringList lines;
    for (const QString& path : paths.mid(0, kFileListTipPaths))
        lines << htmlEscape(path);
    if (paths.size() > kFileListTipPaths)
        lines << QStringLiteral("……共%1个文件").arg(paths.size());
    // Unwrapped, so that a long path stays one line.
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(lines.join(QStringLiteral("<br />")));
}
