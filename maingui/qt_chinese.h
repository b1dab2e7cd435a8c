// qt_chinese: Qt's own texts (the standard buttons of the boxes, the file dialogs, the edit menus) in Chinese.
#pragma once

#include <QString>
#include <QStringList>

// Where Qt's translation is looked for, in order: Qt's own folder (where the platform has one, as Debian's
// qttranslations5-l10n fills it), then `translations` beside the program, where an install without a system Qt
// brings its own copy.
QStringList qtTranslationFolders();

// Gives the application Qt's Simplified Chinese texts, whatever the locale: the program speaks only Chinese, and
// a box with Chinese words on an "OK" button reads as two programs. The first of `folders` that holds the
// translation serves. Without one Qt keeps its English and the program runs on; the result says which it was.
bool loadQtChinese(const QStringList& folders = qtTranslationFolders());
