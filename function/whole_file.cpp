// whole_file: files written whole or not at all, so that a failure never leaves a cut one in place of the old.
#include "function/whole_file.h"

#include "function/file_place.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

// A name beside `path` that nothing stands at yet, not even a link (QSaveFile writes to the end of a link it
// finds): no one can plant a link in advance under a name no one knows. Short, whatever the file's own name.
QString freshNameBeside(const QString& path)
{
    const QString name
        = QStringLiteral(".lanbi-new-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return QFileInfo(path).dir().filePath(name);
}

} // namespace

QString writeWhole(const QString& path, const std::function<QString(QSaveFile&)>& fill)
{
    const QString fresh = freshNameBeside(path);
    {
        QSaveFile file(fresh);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        const QString error = fill(file);
        if (!error.isEmpty()) {
            file.cancelWriting();
            return error;
        }
        if (!file.commit())
            return file.errorString();
    }
    // The file it replaces keeps who may read it (a link's end is not looked at).
    const QFileInfo old(path);
    if (old.exists() && !isLink(old))
        QFile::setPermissions(fresh, old.permissions());
    // Renaming replaces the entry itself, a link as much as a file, and never what a link points at.
    std::error_code renamed;
    std::filesystem::rename(fileSystemPath(fresh), fileSystemPath(path), renamed);
    if (renamed) {
        QFile::remove(fresh);
        return QString::fromStdString(renamed.message());
    }
    return {};
}

QString writeWhole(const QString& path, const QByteArray& bytes)
{
    return writeWhole(
        path, [&bytes](QSaveFile& file) { return file.write(bytes) == bytes.size() ? QString() : file.errorString(); });
}
