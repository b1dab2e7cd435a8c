// qt_chinese: Qt's own texts (the standard buttons of the boxes, the file dialogs, the edit menus) in Chinese.
#include "maingui/qt_chinese.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// qtbase holds every text of Core, Gui and Widgets, all the program uses. qt_ is the catalogue Qt's deployment
// tool writes beside a program (and, in Qt's own folder, one that loads qtbase and the other modules' files).
const char* const kCatalogues[] = { "qtbase_zh_CN", "qt_zh_CN" };
const char* const kBesideProgram = "translations";

} // namespace

QStringList qtTranslationFolders()
{
    return { QLibraryInfo::location(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kBesideProgram)) };
}

bool loadQtChinese(const QStringList& folders)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : folders) {
        // An empty folder would be the working folder, which holds the user's files, not the program's.
        if (folder.isEmpty())
            continue;
        for (const char* catalogue : kCatalogues) {
            if (translator->load(QString::fromLatin1(catalogue), folder))
                return QCoreApplication::installTranslator(translator);
        }
    }
    delete translator;
    return false;
}
