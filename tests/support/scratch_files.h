// scratch_files: names and file access for tests that work in a temporary working directory.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUuid>

// A name no other test of any run shares, e.g. for entries in the shared credential store.
inline QString uniqueName(const QString& prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A file of the tests' data folder, e.g. "czms/article.html". A missing one ends the run: no test can mean it.
inline QByteArray testData(const QString& relativePath)
{
    QFile file(QStringLiteral(LANBI_TEST_DATA_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(relativePath));
    return file.readAll();
}

// Whether `secret` occurs in `bytes`, as UTF-8 or as UTF-16.
inline bool holdsSecret(const QByteArray& bytes, const QString& secret)
{
    const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * int(sizeof(char16_t)));
    return bytes.contains(secret.toUtf8()) || bytes.contains(utf16);
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Text as the program writes it: UTF-8 with the platform's line ends.
inline QByteArray onDisk(const QString& text)
{
#ifdef Q_OS_WIN
    return text.toUtf8().replace("\n", "\r\n");
#else
    return text.toUtf8();
#endif
}

// Every file below `folder`, hidden ones included, as paths relative to it, sorted.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}
