// piliang_sources (批量): the source files of a batch taken from files and folders dropped on its page.
#include "maingui/piliang_sources.h"

#include "maingui/piliang.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace piliang {

namespace {

bool isTextFile(const QFileInfo& info)
{
    return info.isFile() && info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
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
    // As a file manager lists them: 2 before 10, case aside.
    QCollator byName;
    byName.setNumericMode(true);
    byName.setCaseSensitivity(Qt::CaseInsensitive);
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            add(info);
            continue;
        }
        if (info.fileName() == kFailureFolder)
            continue;
        QFileInfoList entries = QDir(path).entryInfoList(QDir::Files);
        std::sort(entries.begin(), entries.end(), [&byName](const QFileInfo& a, const QFileInfo& b) {
            const int order = byName.compare(a.fileName(), b.fileName());
            return order != 0 ? order < 0 : a.fileName() < b.fileName();
        });
        for (const QFileInfo& entry : qAsConst(entries))
            add(entry);
    }
    return dropped;
}

} // namespace piliang
