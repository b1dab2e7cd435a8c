// danpian/file (单篇): a text file brought onto the single-article page by dropping it there.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace danpian {

// The most characters (code points) a file may bring; the page's counter reads "/5000".
constexpr int kTextLimit = 5000;

// What dropping files gave: the text of the one .txt file, or the reason to show instead.
struct DroppedText
{
    std::optional<QString> text;
    QString problem;
};

// One .txt file is read as the batch reads its files (strict UTF-8, else strict GBK, line ends made LF), without a
// leading byte-order mark; several files or a folder belong to the batch page.
DroppedText loadDroppedFiles(const QStringList& paths);

} // namespace danpian
