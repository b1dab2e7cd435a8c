// whole_file: files written whole or not at all, so that a failure never leaves a cut one in place of the old.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <functional>

// Writes `path` through a QSaveFile: an existing file is replaced only by a complete one. `fill` writes the
// contents and returns the error, or empty. Returns the error, or empty. What stands at `path` is replaced, never
// written through: a link there, also one to nothing, gives way to the new file, and what it points at stays as it
// was (a folder may hold links that others planted).
QString writeWhole(const QString& path, const std::function<QString(QSaveFile&)>& fill);
// The same with `bytes` as the contents.
QString writeWhole(const QString& path, const QByteArray& bytes);
