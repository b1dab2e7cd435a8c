// file_place: what stands at a path (a file of its own, a link, something else) and which file it is, as the file
// system tells files apart.
#pragma once

#include <QFileInfo>
#include <QPair>
#include <QString>

#include <filesystem>
#include <optional>

// The path as the platform's file functions take it.
std::filesystem::path fileSystemPath(const QString& path);

// A symbolic link, or on Windows a junction: an entry that points elsewhere.
bool isLink(const QFileInfo& info);

// Takes away the entry at `path` itself: a link (never what it points at), a file or an empty folder; the error, or
// empty.
QString removeEntry(const QString& path);

// Which file `path` names, links followed: the device and the file's number on it (on Windows the volume and the
// file id). Two paths name the same file exactly when their ids are equal, whatever links, mounts or spellings lie
// between them; nothing when there is no such file. Looking opens nothing (a named pipe does not hold it).
using FileId = QPair<quint64, quint64>;
std::optional<FileId> fileId(const QString& path);
