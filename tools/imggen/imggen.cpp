// imggen: draws every picture of imgs/ (icons, banner, tiles, busy animations) from code, so the client ships
// artwork of its own; PNG and JPEG go through Qt's writers, GIF and the multi-size ICO through small writers below.

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTextStream>
#include <QVector>
#include <QtMath>

#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>

namespace {

// Colours of the client's two windows.
const QColor kDark(37, 37, 37);
const QColor kHoverGrey(76, 76, 76);
const QColor kAccent(63, 205, 139);
const QColor kCyan(0x05, 0xb8, 0xcc);
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kPageGrey(245, 245, 245);
const QColor kSideInk(205, 205, 205);
const QColor kWhite(255, 255, 255);

// Glyphs are drawn on a 16 x 16 design grid and scaled to the target size.
constexpr qreal kGrid = 16.0;
constexpr qreal kStroke = 1.4;

constexpr int kIconSize = 16;
constexpr int kTitleIconSize = 12;
constexpr int kPhotoSize = 64;
constexpr int kNoticeWidth = 41;
constexpr int kNoticeHeight = 14;
constexpr int kBannerWidth = 720;
constexpr int kBannerHeight = 90;
constexpr int kCodePictureSize = 254;
constexpr int kTileWidth = 160;
constexpr int kTileHeight = 100;
constexpr int kSpinnerSize = 36;
constexpr int kDotsWidth = 105;
constexpr int kDotsHeight = 42;
constexpr int kJpegQuality = 95;
const QVector<int> kLogoSizes { 16, 32, 48 };
// The sizes desktops look for in the hicolor icon theme.
const QVector<int> kDesktopIconSizes { 16, 24, 32, 48, 64, 128, 256 };

using Glyph = std::function<void(QPainter&)>;

// Opaque colour `t` of the way from `from` to `to`.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(from.redF() + t * (to.redF() - from.redF()),
        from.greenF() + t * (to.greenF() - from.greenF()), from.blueF() + t * (to.blueF() - from.blueF()));
}

QImage canvas(int width, int height, const QColor& fill = Qt::transparent)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Runs `draw` on `image` with the 16-unit grid mapped onto a square of `side` pixels at (x, y).
void paintGrid(QImage& image, qreal x, qreal y, qreal side, const Glyph& draw)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(x, y);
    painter.scale(side / kGrid, side / kGrid);
    draw(painter);
}

QImage glyphImage(int side, const Glyph& draw)
{
    QImage image = canvas(side, side);
    paintGrid(image, 0, 0, side, draw);
    return image;
}

QPen linePen(const QColor& colour, qreal width = kStroke)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void outlineOnly(QPainter& p, const QColor& colour, qreal width = kStroke)
{
    p.setPen(linePen(colour, width));
    p.setBrush(Qt::NoBrush);
}

void fillOnly(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
}

// ---- glyphs on the 16-unit grid ----

QPainterPath userShape()
{
    QPainterPath head, body;
    head.addEllipse(QPointF(8, 5), 3.2, 3.2);
    body.moveTo(2.2, 15.4);
    body.arcTo(QRectF(2.2, 9.6, 11.6, 11.6), 180, -180);
    body.closeSubpath();
    return head.united(body);
}

void drawUser(QPainter& p, const QColor& ink)
{
    fillOnly(p, ink);
    p.drawPath(userShape());
}

void drawPage(QPainter& p, const QRectF& r, const QColor& ink, const QColor& lines)
{
    const qreal fold = 3;
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    outlineOnly(p, ink);
    p.drawPath(page);
    p.drawPolyline(QPolygonF(
        { { r.right() - fold, r.top() }, { r.right() - fold, r.top() + fold }, { r.right(), r.top() + fold } }));
    p.setPen(linePen(lines, 1.1));
    for (qreal y = r.top() + 5; y < r.bottom() - 1; y += 2.6)
        p.drawLine(QPointF(r.left() + 2.2, y), QPointF(r.right() - 2.2, y));
}

void drawDocument(QPainter& p, const QColor& ink, const QColor& lines)
{
    drawPage(p, QRectF(3.2, 1.5, 9.6, 13), ink, lines);
}

void drawDocuments(QPainter& p, const QColor& ink, const QColor& lines)
{
    outlineOnly(p, ink);
    p.drawPolyline(QPolygonF({ { 5.5, 3.6 }, { 5.5, 1.2 }, { 14.2, 1.2 }, { 14.2, 11.6 }, { 12.2, 11.6 } }));
    drawPage(p, QRectF(1.8, 4, 9, 11), ink, lines);
}

void drawPen(QPainter& p, const QColor& ink, const QColor& accent)
{
    p.save();
    p.translate(8, 8);
    p.rotate(45);
    outlineOnly(p, ink);
    p.drawRoundedRect(QRectF(-1.9, -7.2, 3.8, 9.8), 0.8, 0.8);
    fillOnly(p, accent);
    p.drawPolygon(QPolygonF({ { -1.9, 3.4 }, { 1.9, 3.4 }, { 0, 7.2 } }));
    outlineOnly(p, ink, 1.0);
    p.drawLine(QPointF(-1.9, -4.4), QPointF(1.9, -4.4));
    p.restore();
}

void drawMagnifier(QPainter& p, const QColor& ink, const QColor& accent)
{
    outlineOnly(p, ink, 1.6);
    p.drawEllipse(QPointF(6.6, 6.6), 4.8, 4.8);
    p.setPen(linePen(ink, 2.4));
    p.drawLine(QPointF(10.3, 10.3), QPointF(14.4, 14.4));
    p.setPen(linePen(accent, 1.4));
    p.drawPolyline(QPolygonF({ { 4.3, 6.8 }, { 6, 8.5 }, { 9, 5.2 } }));
}

void drawGlobe(QPainter& p, const QColor& ink)
{
    outlineOnly(p, ink, 1.2);
    p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
    p.drawEllipse(QPointF(8, 8), 2.8, 6.6);
    p.drawLine(QPointF(1.4, 8), QPointF(14.6, 8));
}

void drawBubble(QPainter& p, const QColor& ink, const QColor& accent)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.4, 2.2, 13.2, 9.4), 2.6, 2.6);
    QPainterPath tail;
    tail.moveTo(4, 11);
    tail.lineTo(3.6, 14.6);
    tail.lineTo(7.6, 11);
    tail.closeSubpath();
    outlineOnly(p, ink);
    p.drawPath(bubble.united(tail));
    fillOnly(p, accent);
    for (qreal x : { 5.0, 8.0, 11.0 })
        p.drawEllipse(QPointF(x, 6.9), 1.05, 1.05);
}

void drawInfo(QPainter& p, const QColor& ink, const QColor& accent)
{
    outlineOnly(p, ink);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    fillOnly(p, accent);
    p.drawEllipse(QPointF(8, 4.9), 1.15, 1.15);
    p.drawRoundedRect(QRectF(7, 7, 2, 5.4), 0.6, 0.6);
}

void drawToolbox(QPainter& p, const QColor& ink, const QColor& accent)
{
    outlineOnly(p, ink);
    p.drawRoundedRect(QRectF(1.4, 5.4, 13.2, 8.8), 1.2, 1.2);
    p.drawPolyline(QPolygonF({ { 5.6, 5.4 }, { 5.6, 2.4 }, { 10.4, 2.4 }, { 10.4, 5.4 } }));
    p.drawLine(QPointF(1.4, 9.2), QPointF(14.6, 9.2));
    fillOnly(p, accent);
    p.drawRoundedRect(QRectF(6.6, 8, 2.8, 2.6), 0.5, 0.5);
}

void drawEnvelope(QPainter& p, const QColor& ink, const QColor& flap)
{
    fillOnly(p, ink);
    p.drawRoundedRect(QRectF(1, 3, 14, 10), 1.4, 1.4);
    outlineOnly(p, flap, 1.2);
    p.drawPolyline(QPolygonF({ { 2.2, 4.4 }, { 8, 9 }, { 13.8, 4.4 } }));
}

// Cooperation: two partners side by side, the one in front ringed in white to stand apart.
void drawPartners(QPainter& p, const QColor& ink)
{
    QTransform back, front;
    back.translate(5.4, 0.6).scale(0.66, 0.66);
    front.translate(-0.8, 2.4).scale(0.84, 0.84);
    fillOnly(p, ink.lighter(140));
    p.drawPath(back.map(userShape()));
    p.setPen(linePen(kWhite, 1.2));
    p.setBrush(ink);
    p.drawPath(front.map(userShape()));
}

void drawFolder(QPainter& p, const QColor& back, const QColor& front)
{
    fillOnly(p, back);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(1, 2.4, 6.4, 4), 1, 1);
    p.drawPath(tab);
    p.drawRoundedRect(QRectF(1, 4, 14, 10), 1.2, 1.2);
    fillOnly(p, front);
    p.drawRoundedRect(QRectF(1, 6.2, 14, 7.8), 1.2, 1.2);
}

void drawMegaphone(QPainter& p, const QColor& ink)
{
    fillOnly(p, ink);
    QPainterPath horn;
    horn.moveTo(2, 6);
    horn.lineTo(5, 6);
    horn.lineTo(11.5, 2.2);
    horn.lineTo(11.5, 13.8);
    horn.lineTo(5, 10);
    horn.lineTo(2, 10);
    horn.closeSubpath();
    p.drawPath(horn);
    p.drawRoundedRect(QRectF(4, 9.4, 2.4, 4.6), 0.8, 0.8);
    outlineOnly(p, ink, 1.2);
    p.drawArc(QRectF(10.6, 5, 5, 6), -60 * 16, 120 * 16);
}

// The client's mark: a pen nib on a rounded accent square ("澜笔", wave pen).
void drawLogo(QPainter& p)
{
    fillOnly(p, kAccent);
    p.drawRoundedRect(QRectF(0.4, 0.4, 15.2, 15.2), 3.6, 3.6);
    fillOnly(p, kWhite);
    p.drawPolygon(QPolygonF({ { 4.6, 3.2 }, { 11.4, 3.2 }, { 11.4, 7.4 }, { 8, 13.4 }, { 4.6, 7.4 } }));
    fillOnly(p, kAccent);
    p.drawEllipse(QPointF(8, 7.6), 1.2, 1.2);
    p.setPen(linePen(kAccent, 0.9));
    p.drawLine(QPointF(8, 8.6), QPointF(8, 13));
}

void drawCross(QPainter& p, const QColor& ink)
{
    p.setPen(linePen(ink, 2.2));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

void drawMinus(QPainter& p, const QColor& ink)
{
    p.setPen(linePen(ink, 2.2));
    p.drawLine(QPointF(4.6, 8), QPointF(11.4, 8));
}

// ---- larger pictures ----

QImage photo()
{
    QImage image = canvas(kPhotoSize, kPhotoSize);
    paintGrid(image, 0, 0, kPhotoSize, [](QPainter& p) {
        fillOnly(p, kCyan);
        p.drawEllipse(QPointF(8, 8), 8, 8);
        QPainterPath disc;
        disc.addEllipse(QPointF(8, 8), 7.6, 7.6);
        p.setClipPath(disc);
        p.translate(8, 8.6);
        p.scale(0.78, 0.78);
        p.translate(-8, -8);
        drawUser(p, kWhite);
    });
    return image;
}

QImage notice()
{
    QImage image = canvas(kNoticeWidth, kNoticeHeight);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        fillOnly(p, kCyan);
        const qreal radius = kNoticeHeight / 2.0;
        p.drawRoundedRect(QRectF(0, 0, kNoticeWidth, kNoticeHeight), radius, radius);
        fillOnly(p, kWhite);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(20 + i * 6.0, kNoticeHeight / 2.0), 1.5, 1.5);
    }
    const qreal glyphSide = kNoticeHeight - 2;
    paintGrid(image, 4, 1, glyphSide, [](QPainter& p) { drawMegaphone(p, kWhite); });
    return image;
}

void drawWave(QPainter& p, qreal baseY, qreal amplitude, qreal wavelength, qreal phase, int width)
{
    QPainterPath wave;
    const qreal step = 4;
    wave.moveTo(0, baseY + amplitude * qSin(phase));
    for (qreal x = step; x <= width + step; x += step)
        wave.lineTo(x, baseY + amplitude * qSin(phase + 2 * M_PI * x / wavelength));
    p.drawPath(wave);
}

QImage banner()
{
    QImage image = canvas(kBannerWidth, kBannerHeight, kDark);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Waves ("澜") running the width of the banner, fading from accent to cyan.
        struct Wave
        {
            qreal y, amplitude, wavelength, phase, width;
            QColor colour;
            int alpha;
        };
        const Wave waves[] = {
            { 30, 8, 260, 0.0, 3.0, kAccent, 230 },
            { 44, 10, 320, 1.1, 2.0, kCyan, 200 },
            { 58, 7, 220, 2.3, 2.0, kAccent, 140 },
            { 70, 9, 360, 3.4, 1.6, kCyan, 110 },
        };
        for (const Wave& w : waves) {
            QColor c = w.colour;
            c.setAlpha(w.alpha);
            outlineOnly(p, c, w.width);
            drawWave(p, w.y, w.amplitude, w.wavelength, w.phase, kBannerWidth);
        }
        // Ripples in the right corner.
        for (int i = 0; i < 4; ++i) {
            outlineOnly(p, i % 2 ? kHoverGrey : mix(kDark, kAccent, 0.5), 2);
            const qreal r = 22 + i * 16;
            p.drawEllipse(QPointF(kBannerWidth - 70, kBannerHeight + 6), r, r);
        }
    }
    const qreal logoSide = 56;
    paintGrid(image, 32, (kBannerHeight - logoSide) / 2, logoSide, drawLogo);
    return image;
}

// A flat block pattern in the shape of a scan code; round corner marks and a logo in the middle keep it from
// being read as one.
QImage codePicture(quint32 seed, const QColor& blocks, const QColor& marks)
{
    constexpr int modules = 27;
    constexpr int module = 8;
    constexpr int margin = (kCodePictureSize - modules * module) / 2;
    constexpr int markModules = 7;
    constexpr int logoModules = 7;
    QImage image = canvas(kCodePictureSize, kCodePictureSize, kWhite);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    std::mt19937 random(seed);
    std::bernoulli_distribution filled(0.48);
    const auto inCorner = [&](int c, int r) {
        const bool left = c < markModules + 1, top = r < markModules + 1;
        const bool right = c >= modules - markModules - 1, bottom = r >= modules - markModules - 1;
        return (left || right) && (top || bottom);
    };
    const int logoFirst = (modules - logoModules) / 2;
    const auto inLogo = [&](int c, int r) {
        return c >= logoFirst && c < logoFirst + logoModules && r >= logoFirst && r < logoFirst + logoModules;
    };
    fillOnly(p, blocks);
    for (int r = 0; r < modules; ++r) {
        for (int c = 0; c < modules; ++c) {
            const bool on = filled(random);
            if (on && !inCorner(c, r) && !inLogo(c, r))
                p.drawRoundedRect(QRectF(margin + c * module, margin + r * module, module, module), 1.5, 1.5);
        }
    }
    const qreal markRadius = markModules * module / 2.0;
    for (int corner = 0; corner < 4; ++corner) {
        const qreal cx = margin + (corner % 2 ? modules * module - markRadius : markRadius);
        const qreal cy = margin + (corner / 2 ? modules * module - markRadius : markRadius);
        outlineOnly(p, marks, module);
        p.drawEllipse(QPointF(cx, cy), markRadius - module / 2.0, markRadius - module / 2.0);
        fillOnly(p, marks);
        p.drawEllipse(QPointF(cx, cy), module * 1.2, module * 1.2);
    }
    p.end();
    const qreal logoSide = logoModules * module - module;
    paintGrid(image, margin + logoFirst * module + module / 2.0, margin + logoFirst * module + module / 2.0, logoSide,
        drawLogo);
    return image;
}

QImage toolTile()
{
    QImage image = canvas(kTileWidth, kTileHeight, kWhite);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        fillOnly(p, kAccent);
        p.drawRect(QRectF(0, 0, kTileWidth, 8));
        QColor rule = kGrey;
        rule.setAlpha(90);
        fillOnly(p, rule);
        const qreal lineWidths[] = { 54, 44, 60, 36 };
        qreal y = 34;
        for (qreal w : lineWidths) {
            p.drawRoundedRect(QRectF(86, y, w, 5), 2.5, 2.5);
            y += 12;
        }
    }
    const qreal glyphSide = 56;
    paintGrid(image, 18, 26, glyphSide, [](QPainter& p) {
        drawDocument(p, kGrey, kCyan);
        p.translate(3, 3);
        p.scale(0.8, 0.8);
        drawMagnifier(p, kCyan, kAccent);
    });
    return image;
}

// ---- animations ----

constexpr int kSpinnerFrames = 12;
constexpr int kSpinnerDots = 12;
constexpr int kSpinnerDelayCs = 8;
constexpr int kDotsFrames = 16;
constexpr int kDotsCount = 5;
constexpr int kDotsDelayCs = 7;

QVector<QImage> spinnerFrames()
{
    QVector<QImage> frames;
    const qreal centre = kSpinnerSize / 2.0;
    for (int f = 0; f < kSpinnerFrames; ++f) {
        QImage image = canvas(kSpinnerSize, kSpinnerSize, kDark);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int d = 0; d < kSpinnerDots; ++d) {
            // The head of the tail turns one dot per frame; dots behind it fade out.
            const int behind = (f - d + kSpinnerDots) % kSpinnerDots;
            const qreal strength = 1.0 - behind / qreal(kSpinnerDots);
            QColor c = kAccent;
            c.setAlphaF(0.12 + 0.88 * strength * strength);
            fillOnly(p, c);
            const qreal angle = 2 * M_PI * d / kSpinnerDots - M_PI / 2;
            const qreal radius = 1.6 + 1.4 * strength;
            p.drawEllipse(QPointF(centre + 12.5 * qCos(angle), centre + 12.5 * qSin(angle)), radius, radius);
        }
        p.end();
        frames.append(image);
    }
    return frames;
}

QVector<QImage> dotsFrames()
{
    QVector<QImage> frames;
    const qreal spacing = 17;
    const qreal firstX = (kDotsWidth - spacing * (kDotsCount - 1)) / 2.0;
    for (int f = 0; f < kDotsFrames; ++f) {
        QImage image = canvas(kDotsWidth, kDotsHeight);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int d = 0; d < kDotsCount; ++d) {
            // A bump travels from left to right: each dot rises and swells as it passes.
            const qreal phase = 2 * M_PI * (f / qreal(kDotsFrames) - d / qreal(kDotsCount * 2));
            const qreal lift = qMax<qreal>(0, qSin(phase));
            fillOnly(p, mix(kPageGrey, kCyan, 0.35 + 0.65 * lift));
            const qreal radius = 4 + 2 * lift;
            p.drawEllipse(QPointF(firstX + d * spacing, kDotsHeight / 2.0 + 3 - 8 * lift), radius, radius);
        }
        p.end();
        frames.append(image);
    }
    return frames;
}

// ---- GIF89a encoder ----

constexpr int kGifPaletteSize = 256;
constexpr int kGifPaletteBits = 8;
constexpr int kLzwMaxCodeBits = 12;
constexpr int kLzwMaxCodes = 1 << kLzwMaxCodeBits;
constexpr int kGifSubBlock = 255;
constexpr int kOpaqueAlpha = 128;

// Palette for pictures made of one colour blended over a background: the straight line between the two.
QVector<QRgb> blendPalette(const QColor& from, const QColor& to, int reserved)
{
    QVector<QRgb> palette(kGifPaletteSize, from.rgb());
    const int steps = kGifPaletteSize - reserved;
    for (int i = 0; i < steps; ++i) {
        const qreal t = i / qreal(steps - 1);
        palette[reserved + i] = mix(from, to, t).rgb();
    }
    return palette;
}

class PaletteMapper
{
public:
    PaletteMapper(const QVector<QRgb>& palette, int firstSearched)
        : palette(palette)
        , firstSearched(firstSearched)
    { }
    int index(QRgb colour)
    {
        const auto hit = cache.constFind(colour);
        if (hit != cache.constEnd())
            return *hit;
        int best = firstSearched;
        int bestDistance = INT32_MAX;
        for (int i = firstSearched; i < palette.size(); ++i) {
            const int dr = qRed(colour) - qRed(palette[i]), dg = qGreen(colour) - qGreen(palette[i]);
            const int db = qBlue(colour) - qBlue(palette[i]);
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cache.insert(colour, best);
        return best;
    }

private:
    QVector<QRgb> palette;
    int firstSearched;
    QHash<QRgb, int> cache;
};

class BitPacker
{
public:
    void put(int code, int bits)
    {
        accumulator |= quint32(code) << pending;
        pending += bits;
        while (pending >= 8) {
            bytes.append(char(accumulator & 0xff));
            accumulator >>= 8;
            pending -= 8;
        }
    }
    QByteArray finish()
    {
        if (pending > 0)
            bytes.append(char(accumulator & 0xff));
        accumulator = 0;
        pending = 0;
        return bytes;
    }

private:
    QByteArray bytes;
    quint32 accumulator = 0;
    int pending = 0;
};

// Variable-length LZW as GIF wants it: codes grow to 12 bits, then a clear code starts a new table.
QByteArray lzwEncode(const QVector<quint8>& indices, int minCodeBits)
{
    const int clearCode = 1 << minCodeBits;
    const int endCode = clearCode + 1;
    int codeBits = minCodeBits + 1;
    int nextCode = endCode + 1;
    std::unordered_map<quint32, int> table;
    BitPacker out;
    out.put(clearCode, codeBits);
    if (indices.isEmpty()) {
        out.put(endCode, codeBits);
        return out.finish();
    }
    int prefix = indices.front();
    for (int i = 1; i < indices.size(); ++i) {
        const int symbol = indices[i];
        const quint32 key = (quint32(prefix) << kGifPaletteBits) | quint32(symbol);
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.put(prefix, codeBits);
        if (nextCode < kLzwMaxCodes) {
            table.emplace(key, nextCode++);
            if (nextCode > (1 << codeBits) && codeBits < kLzwMaxCodeBits)
                ++codeBits;
        } else {
            out.put(clearCode, codeBits);
            table.clear();
            codeBits = minCodeBits + 1;
            nextCode = endCode + 1;
        }
        prefix = symbol;
    }
    out.put(prefix, codeBits);
    out.put(endCode, codeBits);
    return out.finish();
}

void putLe16(QByteArray& out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

struct GifOptions
{
    QVector<QRgb> palette;
    int delayCs = 0;
    int transparentIndex = -1; // -1: every pixel opaque
    QColor matte; // colour that half-covered edge pixels are blended onto
};

QVector<quint8> indexFrame(const QImage& frame, const GifOptions& options, PaletteMapper& mapper)
{
    const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
    QVector<quint8> indices;
    indices.reserve(argb.width() * argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = row[x];
            if (options.transparentIndex >= 0 && qAlpha(px) < kOpaqueAlpha) {
                indices.append(quint8(options.transparentIndex));
                continue;
            }
            const int a = qAlpha(px);
            const auto blend = [&](int c, int m) { return (c * a + m * (255 - a)) / 255; };
            const QRgb flat = qRgb(blend(qRed(px), options.matte.red()), blend(qGreen(px), options.matte.green()),
                blend(qBlue(px), options.matte.blue()));
            indices.append(quint8(mapper.index(flat)));
        }
    }
    return indices;
}

QByteArray encodeGif(const QVector<QImage>& frames, const GifOptions& options)
{
    const int width = frames.front().width(), height = frames.front().height();
    QByteArray out("GIF89a");
    putLe16(out, width);
    putLe16(out, height);
    constexpr quint8 globalTableFlag = 0x80, colourResolution = 0x70, tableSizeField = kGifPaletteBits - 1;
    out.append(char(globalTableFlag | colourResolution | tableSizeField));
    out.append(char(options.transparentIndex >= 0 ? options.transparentIndex : 0));
    out.append(char(0)); // square pixels
    for (QRgb c : options.palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // NETSCAPE2.0 application extension: loop count 0 means loop for ever.
    out.append("\x21\xff\x0b", 3);
    out.append("NETSCAPE2.0");
    out.append("\x03\x01", 2);
    putLe16(out, 0);
    out.append(char(0));

    PaletteMapper mapper(options.palette, options.transparentIndex >= 0 ? options.transparentIndex + 1 : 0);
    for (const QImage& frame : frames) {
        // Graphic control: frames with see-through pixels restore the background so no earlier frame shows.
        constexpr int disposeKeep = 1, disposeRestore = 2;
        const bool transparent = options.transparentIndex >= 0;
        out.append("\x21\xf9\x04", 3);
        out.append(char(((transparent ? disposeRestore : disposeKeep) << 2) | (transparent ? 1 : 0)));
        putLe16(out, options.delayCs);
        out.append(char(transparent ? options.transparentIndex : 0));
        out.append(char(0));
        // Image descriptor covering the whole screen, no local colour table, not interlaced.
        out.append(char(0x2c));
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, width);
        putLe16(out, height);
        out.append(char(0));
        out.append(char(kGifPaletteBits));
        const QByteArray data = lzwEncode(indexFrame(frame, options, mapper), kGifPaletteBits);
        for (int pos = 0; pos < data.size(); pos += kGifSubBlock) {
            const QByteArray block = data.mid(pos, kGifSubBlock);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

// ---- ICO with several sizes ----

constexpr int kIcoHeaderSize = 6;
constexpr int kIcoEntrySize = 16;
constexpr int kDibHeaderSize = 40;
constexpr int kDibBitsPerPixel = 32;

void putLe32(QByteArray& out, quint32 value)
{
    putLe16(out, int(value & 0xffff));
    putLe16(out, int(value >> 16));
}

// One 32-bit BGRA device-independent bitmap as ICO stores it: double height, rows bottom-up, then the 1-bit mask
// (set for see-through pixels) for readers that ignore alpha. Written by hand because Qt's ICO writer takes one
// size per file and leaves the mask's row padding uninitialised.
QByteArray icoBitmap(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    putLe32(out, kDibHeaderSize);
    putLe32(out, quint32(w));
    putLe32(out, quint32(2 * h));
    putLe16(out, 1); // planes
    putLe16(out, kDibBitsPerPixel);
    putLe32(out, 0); // uncompressed
    putLe32(out, quint32(w * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        putLe32(out, 0); // resolution and palette fields unused
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray mask(maskStride, '\0');
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        out.append(mask);
    }
    return out;
}

QByteArray encodeIco(const QVector<QImage>& images)
{
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1); // icon, not cursor
    putLe16(out, images.size());
    QVector<QByteArray> bitmaps;
    for (const QImage& image : images)
        bitmaps.append(icoBitmap(image));
    quint32 offset = kIcoHeaderSize + kIcoEntrySize * images.size();
    for (int i = 0; i < images.size(); ++i) {
        out.append(char(images[i].width()));
        out.append(char(images[i].height()));
        out.append(char(0)); // no palette
        out.append(char(0));
        putLe16(out, 1);
        putLe16(out, kDibBitsPerPixel);
        putLe32(out, quint32(bitmaps[i].size()));
        putLe32(out, offset);
        offset += bitmaps[i].size();
    }
    for (const QByteArray& bitmap : bitmaps)
        out.append(bitmap);
    return out;
}

// ---- output and checks ----

class Output
{
public:
    explicit Output(const QDir& dir)
        : dir(dir)
    { }

    void image(const QString& name, const QImage& image)
    {
        const QString path = dir.filePath(name);
        QImageWriter writer(path);
        if (name.endsWith(QLatin1String(".jpg")))
            writer.setQuality(kJpegQuality);
        if (!writer.write(image))
            fail(name, writer.errorString());
        else
            verify(name, { image.size() });
    }

    // `frameSizes`: the size of each picture the file must hold, in order.
    void bytes(const QString& name, const QByteArray& data, const QVector<QSize>& frameSizes)
    {
        QSaveFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            fail(name, file.errorString());
        else
            verify(name, frameSizes);
    }

    void fail(const QString& name, const QString& why)
    {
        QTextStream(stderr) << name << ": " << why << '\n';
        ok = false;
    }

    bool ok = true;

private:
    // Reads the file back as the client will: every picture in it, at the expected size.
    void verify(const QString& name, const QVector<QSize>& frameSizes)
    {
        QImageReader reader(dir.filePath(name));
        if (reader.imageCount() != frameSizes.size() && !(frameSizes.size() == 1 && reader.imageCount() == 0)) {
            fail(name, QStringLiteral("holds %1 picture(s), not %2").arg(reader.imageCount()).arg(frameSizes.size()));
            return;
        }
        for (int i = 0; i < frameSizes.size(); ++i) {
            if (i > 0 && !reader.supportsAnimation() && !reader.jumpToNextImage()) {
                fail(name, QStringLiteral("cannot reach picture %1").arg(i));
                return;
            }
            const QImage picture = reader.read();
            if (picture.isNull() || picture.size() != frameSizes[i]) {
                fail(name,
                    QStringLiteral("picture %1 unreadable or %2 x %3: %4")
                        .arg(i)
                        .arg(picture.width())
                        .arg(picture.height())
                        .arg(reader.errorString()));
                return;
            }
        }
    }

    QDir dir;
};

// Round trip of the GIF encoder through Qt's reader, on noise that fills the LZW table several times over.
bool gifSelfCheck()
{
    constexpr int side = 96;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    QImage noise(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int v = level(random);
            noise.setPixel(x, y, qRgb(v, v, v));
        }
    GifOptions options;
    options.palette = blendPalette(Qt::black, Qt::white, 0);
    options.matte = Qt::black;
    QByteArray data = encodeGif({ noise, noise.mirrored(true, false) }, options);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "gif");
    for (const QImage& expected : { noise, noise.mirrored(true, false) }) {
        const QImage got = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (got != expected)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 3) {
        QTextStream(stderr) << "usage: imggen <output folder> [<desktop icon folder>]\n";
        return 2;
    }
    if (!gifSelfCheck()) {
        QTextStream(stderr) << "GIF encoder round trip failed\n";
        return 1;
    }
    QDir dir(args.at(1));
    if (!dir.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << args.at(1) << '\n';
        return 1;
    }
    Output out(dir);

    QVector<QImage> logos;
    for (int side : kLogoSizes)
        logos.append(glyphImage(side, drawLogo));
    QVector<QSize> icoSizes;
    for (int side : kLogoSizes)
        icoSizes.append(QSize(side, side));
    out.bytes(QStringLiteral("logo.ico"), encodeIco(logos), icoSizes);
    out.image(QStringLiteral("f_logo.png"), glyphImage(kIconSize, drawLogo));

    out.image(QStringLiteral("close.png"), glyphImage(kTitleIconSize, [](QPainter& p) { drawCross(p, kWhite); }));
    out.image(QStringLiteral("mix.png"), glyphImage(kTitleIconSize, [](QPainter& p) { drawMinus(p, kWhite); }));

    // Side bar: light strokes on the dark bar, one accent detail each.
    const struct
    {
        const char* name;
        Glyph draw;
    } side[] = {
        { "user_cont.png", [](QPainter& p) { drawUser(p, kSideInk); } },
        { "piliang.png", [](QPainter& p) { drawDocuments(p, kSideInk, kAccent); } },
        { "danpian.png", [](QPainter& p) { drawDocument(p, kSideInk, kAccent); } },
        { "zidingyi.png", [](QPainter& p) { drawPen(p, kSideInk, kAccent); } },
        { "shiyongjiaocheng.png", [](QPainter& p) { drawMagnifier(p, kSideInk, kAccent); } },
        { "lanbiaiguanwang.png", [](QPainter& p) { drawGlobe(p, kSideInk); } },
        { "lianxiwomen.png", [](QPainter& p) { drawBubble(p, kSideInk, kAccent); } },
        { "guanyu.png", [](QPainter& p) { drawInfo(p, kSideInk, kAccent); } },
        { "gongjuxiang.png", [](QPainter& p) { drawToolbox(p, kSideInk, kAccent); } },
    };
    for (const auto& icon : side)
        out.image(QString::fromLatin1(icon.name), glyphImage(kIconSize, icon.draw));

    // Light pages: cyan and grey glyphs.
    out.image(QStringLiteral("yonghuming.png"), glyphImage(kIconSize, [](QPainter& p) { drawUser(p, kGrey); }));
    out.image(
        QStringLiteral("youxiang.png"), glyphImage(kIconSize, [](QPainter& p) { drawEnvelope(p, kCyan, kWhite); }));
    out.image(QStringLiteral("hezuo.png"), glyphImage(kIconSize, [](QPainter& p) { drawPartners(p, kCyan); }));
    out.image(QStringLiteral("wangzhan.png"), glyphImage(kIconSize, [](QPainter& p) { drawGlobe(p, kCyan); }));
    out.image(QStringLiteral("wenjianjia.png"),
        glyphImage(kIconSize, [](QPainter& p) { drawFolder(p, kCyan.darker(125), kCyan); }));
    out.image(QStringLiteral("photo.png"), photo());
    out.image(QStringLiteral("gonggao.png"), notice());
    out.image(QStringLiteral("lunbo.png"), banner());
    out.image(QStringLiteral("gzh.jpg"), codePicture(20230301u, kGrey, kCyan));
    out.image(QStringLiteral("wechat.jpg"), codePicture(20230302u, kAccent.darker(130), kDark));
    out.image(QStringLiteral("gjx_spjc.png"), toolTile());

    GifOptions spinner;
    constexpr int spinnerReserved = 0;
    spinner.palette = blendPalette(kDark, kAccent, spinnerReserved);
    spinner.delayCs = kSpinnerDelayCs;
    spinner.matte = kDark;
    out.bytes(QStringLiteral("loading.gif"), encodeGif(spinnerFrames(), spinner),
        QVector<QSize>(kSpinnerFrames, QSize(kSpinnerSize, kSpinnerSize)));

    GifOptions dots;
    constexpr int dotsReserved = 1; // index 0 is the see-through colour
    dots.palette = blendPalette(kPageGrey, kCyan, dotsReserved);
    dots.transparentIndex = 0;
    dots.delayCs = kDotsDelayCs;
    dots.matte = kPageGrey;
    out.bytes(QStringLiteral("load.gif"), encodeGif(dotsFrames(), dots),
        QVector<QSize>(kDotsFrames, QSize(kDotsWidth, kDotsHeight)));

    bool ok = out.ok;
    // The logo drawn at each size of the desktop's menu and launchers, rather than one picture scaled.
    if (args.size() == 3) {
        QDir iconDir(args.at(2));
        if (!iconDir.mkpath(QStringLiteral("."))) {
            QTextStream(stderr) << "cannot create " << args.at(2) << '\n';
            return 1;
        }
        Output icons(iconDir);
        for (int side : kDesktopIconSizes)
            icons.image(QStringLiteral("lanbi-%1.png").arg(side), glyphImage(side, drawLogo));
        ok = ok && icons.ok;
    }
    return ok ? 0 : 1;
}
