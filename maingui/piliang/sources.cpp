// piliang/sources (批量): the source files of a batch taken from files and folders dropped on its page.
#include "maingui/piliang/sources.h"

#include "maingui/piliang/piliang.h"

#include <QDir>
#include <QFileInfo>
#include <QStringView>
#include <QSet>

#include <algorithm>

namespace piliang {

namespace {

bool isTextFile(const QFileInfo& info)
{
    return info.isFile() && info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The run of digits from `*at` on, without its leading zeros; `*at` moves past it.
QStringView numberAt(const QString& name, int* at)
{
    int start = *at;
    while (*at < name.size() && isAsciiDigit(name.at(*at)))
        ++*at;
    while (start < *at - 1 && name.at(start) == QLatin1Char('0'))
        ++start;
    return QStringView(name).mid(start, *at - start);
}

// As a file manager lists names: runs of digits by their value (2 before 10), the rest case aside; names that are
// equal so, by their characters.
bool listedBefore(const QString& a, const QString& b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a.at(i)) && isAsciiDigit(b.at(j))) {
            const QStringView numberA = numberAt(a, &i);
            const QStringView numberB = numberAt(b, &j);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            continue;
        }
        if (const int order = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
            order != 0)
            return order < 0;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size() && i == a.size();
    return a < b;
}

} // namespace

DroppedSources droppedSources(const QStringList& paths)
{
    DroppedSources dropped;
    QSet<QString> seen;
    const auto add = [&dropped, &seen](const QFileInfo& info) {
        if (!isTextFile(info)) {
            ++dropped.skipped;
            return;
        }
        const QString path = info.absoluteFilePath();
        if (seen.contains(path))
            return;
        seen.insert(path);
        dropped.files << path;
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            add(info);
            continue;
        }
        if (info.fileName() == kFailureFolder)
            continue;
        QFileInfoList entries = QDir(path).entryInfoList(QDir::Files);
        std::sort(entries.begin(), entries.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return listedBefore(a.fileName(), b.fileName()); });
        for (const QFileInfo& entry : qAsConst(entries))
            add(entry);
    }
    return dropped;
}

} // namespace piliang
