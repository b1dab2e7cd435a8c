// drafts (草稿): what is typed into a page's boxes, kept per signed-in account in the application data folder, so
// that a close or a crash loses none of it.
#include "function/drafts.h"

#include "function/kept_data.h"
#include "function/whole_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace drafts {

namespace {

const QString kAccountKey = QStringLiteral("account");
const QString kTextsKey = QStringLiteral("texts");
const QString kDamaged = QStringLiteral("草稿文件已损坏");
const QString kOtherAccount = QStringLiteral("草稿文件不属于此账号");
const QString kNoFolder = QStringLiteral("无法创建草稿文件夹");
// Enough of the name's hash that two accounts never meet in one folder.
constexpr int kAccountHashChars = 32;

} // namespace

QString defaultFolder()
{
    const QString folder = appDataFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kFolderName);
}

QString draftPath(const QString& folder, const QString& account, const QString& page)
{
    const QByteArray hash = QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(
        QString::fromLatin1(hash.left(kAccountHashChars)) + QLatin1Char('/') + page + QStringLiteral(".json"));
}

Loaded readDraft(const QString& path, const QString& account)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return { {}, file.errorString() };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return { {}, kDamaged };
    const QJsonObject object = document.object();
    if (object.value(kAccountKey).toString() != account)
        return { {}, kOtherAccount };
    Loaded loaded;
    const QJsonObject texts = object.value(kTextsKey).toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (!it.value().isString())
            return { {}, kDamaged };
        loaded.texts.insert(it.key(), it.value().toString());
    }
    return loaded;
}

QString writeDraft(const QString& path, const QString& account, const Texts& texts)
{
    if (std::all_of(texts.cbegin(), texts.cend(), [](const QString& text) { return text.isEmpty(); })) {
        QFile file(path);
        return !file.exists() || file.remove() ? QString() : file.errorString();
    }
    if (!QDir().mkpath(QFileInfo(path).path()))
        return kNoFolder;
    QJsonObject object;
    object.insert(kAccountKey, account);
    QJsonObject kept;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        kept.insert(it.key(), it.value());
    object.insert(kTextsKey, kept);
    return writeWhole(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Store::Store(QString folder, QObject* parent)
    : QObject(parent)
    , folder(std::move(folder))
    , writer(std::make_unique<JobThread>())
{ }

Store::~Store()
{
    flush();
    // The writer's jobs report here: it ends before the rest of the store.
    writer.reset();
}

QString Store::folderPath() const
{
    return folder.isEmpty() ? defaultFolder() : folder;
}

void Store::signIn(const QString& account)
{
    flush();
    user = account;
}

Loaded Store::load(const QString& page) const
{
    if (user.isEmpty())
        return {};
    const QString base = folderPath();
    if (base.isEmpty())
        return { {}, kNoFolder };
    return readDraft(draftPath(base, user, page), user);
}

void Store::change(const QString& page, const Texts& texts)
{
    if (user.isEmpty())
        return;
    waiting[page] = texts;
    QTimer*& timer = timers[page];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, page] { write(page); });
    }
    timer->start(saveDelay);
}

void Store::clear(const QString& page)
{
    if (user.isEmpty())
        return;
    waiting[page] = {};
    write(page);
}

void Store::flush()
{
    while (!waiting.empty())
        write(waiting.begin()->first);
    writer->wait();
}

void Store::write(const QString& page)
{
    const auto found = waiting.find(page);
    if (found == waiting.end())
        return;
    if (QTimer* timer = timers[page])
        timer->stop();
    const QString base = folderPath();
    const QString path = base.isEmpty() ? QString() : draftPath(base, user, page);
    writer->post([this, path, account = user, texts = std::move(found->second)] {
        const QString error = path.isEmpty() ? kNoFolder : writeDraft(path, account, texts);
        if (error.isEmpty())
            return;
        // The store outlives its writer's jobs; a report still queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                if (failureSaid)
                    return;
                failureSaid = true;
                emit writeFailed(error);
            },
            Qt::QueuedConnection);
    });
    waiting.erase(found);
}

} // namespace drafts
