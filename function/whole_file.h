// whole_file: files written whole or not at all, so that a failure never leaves a cut one in place of the old.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <functional>

// Writes `path` through a QSaveFile: an existing file is replaced only by a complete one. `fill` writes the
// contents and returns the error, or empty. Returns the error, or empty.
QString writeWhole(const QString& path, const std::function<QString(QSaveFile&)>& fill);
// The same with `bytes` as the contents.
QString writeWhole(const QString& path, const QByteArray& bytes);
