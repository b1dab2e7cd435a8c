// test_imgs: every picture the client loads from imgs/ is there, decodes, has the size its widget expects, and the
// busy animations really move.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QSet>
#include <QtTest>

namespace {

const QString kImgsDir = QStringLiteral(LANBI_SOURCE_DIR "/imgs");
const QSize kIcon(16, 16);
const QSize kTitleIcon(12, 12);
const QRgb kSignInBackground = qRgb(37, 37, 37);
constexpr int kLightThreshold = 200;
constexpr char kGifTrailer = 0x3b;

QString pathOf(const QString& name)
{
    return QDir(kImgsDir).filePath(name);
}

} // namespace

class TestImgs : public QObject
{
    Q_OBJECT

private slots:
    void picture_data();
    void picture();
    void logoSizes();
    void animation_data();
    void animation();
    void busyBackgrounds();
};

void TestImgs::picture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");

    const struct
    {
        const char* name;
        const char* format;
        QSize size;
    } rows[] = {
        { "logo.ico", "ico", kIcon },
        { "loading.gif", "gif", QSize(36, 36) },
        { "load.gif", "gif", QSize(105, 42) },
        { "f_logo.png", "png", kIcon },
        { "close.png", "png", kTitleIcon },
        { "mix.png", "png", kTitleIcon },
        { "user_cont.png", "png", kIcon },
        { "piliang.png", "png", kIcon },
        { "danpian.png", "png", kIcon },
        { "zidingyi.png", "png", kIcon },
        { "shiyongjiaocheng.png", "png", kIcon },
        { "lanbiaiguanwang.png", "png", kIcon },
        { "lianxiwomen.png", "png", kIcon },
        { "guanyu.png", "png", kIcon },
        { "gongjuxiang.png", "png", kIcon },
        { "gonggao.png", "png", QSize(41, 14) },
        { "photo.png", "png", QSize(64, 64) },
        { "yonghuming.png", "png", kIcon },
        { "wenjianjia.png", "png", kIcon },
        { "lunbo.png", "png", QSize(720, 90) },
        { "youxiang.png", "png", kIcon },
        { "hezuo.png", "png", kIcon },
        { "wangzhan.png", "png", kIcon },
        { "gzh.jpg", "jpeg", QSize(254, 254) },
        { "wechat.jpg", "jpeg", QSize(254, 254) },
        { "gjx_spjc.png", "png", QSize(160, 100) },
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QByteArray(row.format) << row.size;
}

void TestImgs::picture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);

    const QString path = pathOf(name);
    QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
    QImageReader reader(path);
    // The content, not the file name, decides the format: a PNG named .jpg would be a fault.
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);

    // A picture drawn in one flat colour (or fully see-through) shows nothing.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height() && colours.size() < 2; ++y)
        for (int x = 0; x < argb.width() && colours.size() < 2; ++x)
            colours.insert(argb.pixel(x, y));
    QVERIFY2(colours.size() >= 2, "picture is a single flat colour");
}

void TestImgs::logoSizes()
{
    QImageReader reader(pathOf(QStringLiteral("logo.ico")));
    QCOMPARE(reader.imageCount(), 3);
    QList<QSize> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        sizes.append(image.size());
    }
    QCOMPARE(sizes, (QList<QSize> { QSize(16, 16), QSize(32, 32), QSize(48, 48) }));
}

void TestImgs::animation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("loading.gif") << QStringLiteral("loading.gif") << QSize(36, 36);
    QTest::newRow("load.gif") << QStringLiteral("load.gif") << QSize(105, 42);
}

void TestImgs::animation()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    // A cut-off file still plays its first frames; the trailer byte shows it is whole.
    QFile file(pathOf(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().endsWith(kGifTrailer), "no GIF trailer: file is cut off");

    QMovie movie(pathOf(name));
    QVERIFY(movie.isValid());
    QVERIFY2(movie.frameCount() > 1, qPrintable(QString::number(movie.frameCount())));

    QImageReader reader(pathOf(name));
    QVERIFY(reader.supportsAnimation());
    QList<QImage> frames;
    for (QImage frame; reader.read(&frame);) {
        QCOMPARE(frame.size(), size);
        QVERIFY(reader.nextImageDelay() > 0);
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    }
    QCOMPARE(frames.size(), movie.frameCount());
    // Played in a loop until the result arrives, so the file must loop for ever and its frames must differ.
    QCOMPARE(reader.loopCount(), -1);
    for (int i = 1; i < frames.size(); ++i)
        QVERIFY2(frames[i] != frames[i - 1], qPrintable(QStringLiteral("frame %1 repeats frame %2").arg(i).arg(i - 1)));
}

void TestImgs::busyBackgrounds()
{
    // The sign-in spinner sits on the dark sign-in window and must blend into it.
    QImageReader spinner(pathOf(QStringLiteral("loading.gif")));
    const QImage dark = spinner.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!dark.isNull());
    for (const QPoint& corner : { QPoint(0, 0), QPoint(dark.width() - 1, dark.height() - 1) })
        QCOMPARE(dark.pixel(corner), kSignInBackground);

    // The page animation sits on the light pages: its background is see-through or light.
    QImageReader dots(pathOf(QStringLiteral("load.gif")));
    const QImage light = dots.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!light.isNull());
    for (const QPoint& corner : { QPoint(0, 0), QPoint(light.width() - 1, light.height() - 1) }) {
        const QColor c = QColor::fromRgba(light.pixel(corner));
        QVERIFY2(c.alpha() == 0 || c.lightness() > kLightThreshold, qPrintable(c.name(QColor::HexArgb)));
    }
}

QTEST_GUILESS_MAIN(TestImgs)
#include "test_imgs.moc"
