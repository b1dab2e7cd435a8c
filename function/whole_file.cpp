// whole_file: files written whole or not at all, so that a failure never leaves a cut one in place of the old.
#include "function/whole_file.h"

QString writeWhole(const QString& path, const std::function<QString(QSaveFile&)>& fill)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QString error = fill(file);
    if (!error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeWhole(const QString& path, const QByteArray& bytes)
{
    return writeWhole(
        path, [&bytes](QSaveFile& file) { return file.write(bytes) == bytes.size() ? QString() : file.errorString(); });
}
