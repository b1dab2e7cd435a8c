// drafts (草稿): what is typed into a page's boxes, kept per signed-in account in the application data folder, so
// that a close or a crash loses none of it.
#pragma once

#include "function/job_thread.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QTimer;

namespace drafts {

// A page's boxes and their texts, by the boxes' object names.
using Texts = QMap<QString, QString>;

// A draft is written this long after the last edit: soon enough that a crash loses only the last words, seldom
// enough that typing does not write a file a key.
constexpr int kSaveDelayMs = 2000;

inline const QString kFolderName = QStringLiteral("drafts");

// The drafts' folder in the application data folder; empty when there is no such folder.
QString defaultFolder();

// A page's draft file of an account: one folder per account, named by a hash of the name, since a name may hold
// what a file name cannot.
QString draftPath(const QString& folder, const QString& account, const QString& page);

// What reading a draft gave: the texts (none when there is no draft), or why the file could not be used.
struct Loaded
{
    Texts texts;
    QString problem;
};
Loaded readDraft(const QString& path, const QString& account);
// Writes the draft whole, or removes it when every text is empty; the reason when that failed, else empty.
QString writeDraft(const QString& path, const QString& account, const Texts& texts);

// The drafts of the signed-in account: read on the window thread at the sign-in (small files), written on a thread
// of their own, each page's a moment after its last change.
class Store : public QObject
{
    Q_OBJECT
public:
    // `folder` empty: defaultFolder().
    explicit Store(QString folder = {}, QObject* parent = nullptr);
    // Writes what still waits.
    ~Store() override;

    // The account whose drafts are read and written from now on; what waits of the previous one is written first.
    void signIn(const QString& account);
    QString account() const { return user; }

    // The page's draft of the account signed in.
    Loaded load(const QString& page) const;
    // The page's texts now: written kSaveDelayMs after its last change.
    void change(const QString& page, const Texts& texts);
    // The page's draft goes at once.
    void clear(const QString& page);
    // Writes every waiting draft now and returns once they are written.
    void flush();

    void setSaveDelay(int ms) { saveDelay = ms; }

signals:
    // A draft could not be written: said once, the first time.
    void writeFailed(const QString& reason);

private:
    QString folderPath() const;
    void write(const QString& page);

    QString folder;
    QString user;
    int saveDelay = kSaveDelayMs;
    std::map<QString, Texts> waiting;
    std::map<QString, QTimer*> timers;
    bool failureSaid = false;
    // Last, so that it is gone, its jobs done, before what they report to.
    std::unique_ptr<JobThread> writer;
};

} // namespace drafts
