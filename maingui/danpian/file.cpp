// danpian/file (单篇): a text file brought onto the single-article page by dropping it there.
#include "maingui/danpian/file.h"

#include "function/text_util.h"
#include "maingui/piliang/piliang.h"

#include <QFile>
#include <QFileInfo>

namespace danpian {

namespace {

// No code point takes more than four bytes in UTF-8 or two in GBK (a CR LF pair becomes one), so a larger file
// holds more than the limit and is not read at all; three more bytes for a byte-order mark.
constexpr qint64 kMaxFileBytes = 4LL * kTextLimit + 3;
constexpr QChar kByteOrderMark(0xFEFF);

DroppedText refused(const QString& problem)
{
    DroppedText dropped;
    dropped.problem = problem;
    return dropped;
}

QString overLimit()
{
    return QStringLiteral("文件超过 %1 字，无法载入").arg(kTextLimit);
}

} // namespace

DroppedText loadDroppedFiles(const QStringList& paths)
{
    if (paths.size() != 1 || QFileInfo(paths.first()).isDir())
        return refused(QStringLiteral("单篇模式一次只能载入一个 .txt 文件，多个文件或文件夹请使用“批量伪原创”"));
    const QString& path = paths.first();
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return refused(QStringLiteral("只能载入 .txt 文本文件"));
    // Opening a named pipe waits for a writer, and a device has no end: neither is a text file, and neither is
    // opened. A file that is gone is left to the opening, which says so.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return refused(piliang::kNotARegularFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    if (file.size() > kMaxFileBytes)
        return refused(overLimit());
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refused(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    // A file that grew while it was read.
    if (bytes.size() > kMaxFileBytes)
        return refused(overLimit());
    std::optional<QString> text = piliang::decodeSourceFile(bytes);
    if (!text)
        return refused(QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码，无法载入"));
    // Invisible in the box, it would count as a character and be sent.
    if (text->startsWith(kByteOrderMark))
        text->remove(0, 1);
    if (codePointLength(*text) > kTextLimit)
        return refused(overLimit());
    DroppedText dropped;
    dropped.text = *text;
    return dropped;
}

} // namespace danpian
