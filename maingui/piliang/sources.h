// piliang/sources (批量): the source files of a batch taken from files and folders dropped on its page.
#pragma once

#include <QStringList>

namespace piliang {

struct DroppedSources
{
    QStringList files; // the .txt files, in the order they were dropped; a folder's own sorted by name
    int skipped = 0; // files that are not .txt files (or are gone)
};

// `paths` are local files and folders. A folder gives the .txt files directly in it, never those of its sub-folders;
// a failure folder among the dropped ones gives none (its files are the copies of a run's failures). Hidden files
// are not looked at; a file given twice counts once.
DroppedSources droppedSources(const QStringList& paths);

} // namespace piliang
