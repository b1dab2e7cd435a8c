// page_text (网页正文): the main text of a fetched web page, decoded by its charset and freed of its markup.
#include "function/page_text.h"

#include "function/html.h"
#include "function/text_util.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <libxml/tree.h>

namespace page_text {

namespace {

// A page's meta tag naming its charset stands near its top; a browser looks no further than this either.
constexpr int kMetaScanBytes = 4096;
// Binary content shows itself within its first bytes: a NUL is in no text page.
constexpr int kSniffBytes = 1024;
// An <article> or <main> that holds at least this part of the page's text is its main text; a smaller one is a
// teaser in a list of them.
constexpr int kMainShareDivisor = 2;

const QSet<QByteArray> kHtmlTypes = { "text/html", "application/xhtml+xml" };
// Types a server sends when it does not know: the bytes decide.
const QSet<QByteArray> kUnknownTypes = { "", "application/octet-stream", "text/plain" };
const QList<QByteArray> kHtmlStarts = { "<!doctype html", "<html", "<head", "<body", "<meta", "<title", "<div", "<p" };

// Elements whose text a reader does not read as the page's: code, styles, controls, navigation and page chrome.
const QSet<QByteArray> kSkipped = { "script", "style", "noscript", "template", "head", "title", "nav", "header",
    "footer", "aside", "form", "iframe", "svg", "math", "button", "select", "textarea", "object", "embed", "canvas",
    "audio", "video", "menu" };
const QSet<QByteArray> kSkippedRoles = { "navigation", "banner", "contentinfo", "menu", "menubar" };
// Elements that stand on lines of their own.
const QSet<QByteArray> kBlocks = { "p", "div", "br", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul", "ol", "dl", "dt",
    "dd", "tr", "table", "section", "article", "main", "blockquote", "pre", "figure", "figcaption", "address", "hr",
    "body", "center" };

bool isGbkFamily(const QByteArray& charset)
{
    const QByteArray name = charset.toLower();
    return name == "gbk" || name == "gb2312" || name == "gb18030" || name == "x-gbk" || name == "cp936"
        || name == "windows-936";
}

bool isUtf8Name(const QByteArray& charset)
{
    const QByteArray name = charset.toLower();
    return name == "utf-8" || name == "utf8";
}

bool hasNonAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return true;
    }
    return false;
}

QByteArray metaCharset(const QByteArray& body)
{
    static const QRegularExpression meta(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(body.left(kMetaScanBytes)));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

QByteArray mediaType(const QByteArray& contentType)
{
    return contentType.split(';').value(0).trimmed().toLower();
}

QByteArray charsetParameter(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(int(sizeof("charset=")) - 1).trimmed();
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')))
                value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    return {};
}

QByteArray elementName(xmlNodePtr node)
{
    return QByteArray(reinterpret_cast<const char*>(node->name)).toLower();
}

bool isSkipped(xmlNodePtr node)
{
    if (kSkipped.contains(elementName(node)))
        return true;
    if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("hidden")))
        return true;
    const QString role = HtmlDocument::attribute(node, "role").trimmed().toLower();
    return !role.isEmpty() && kSkippedRoles.contains(role.toLatin1());
}

// The text below one element as lines, with white space collapsed inside each.
class LineWriter
{
public:
    QString text;
    bool cut = false;

    void add(const char* utf8)
    {
        for (const QChar c : QString::fromUtf8(utf8)) {
            if (c.isSpace() || c == QChar::Nbsp) {
                pendingSpace = !line.isEmpty();
                continue;
            }
            if (pendingSpace)
                line += QLatin1Char(' ');
            pendingSpace = false;
            line += c;
        }
        if (text.size() + line.size() > kMaxTextLength)
            cut = true;
    }

    void endLine()
    {
        pendingSpace = false;
        if (line.isEmpty())
            return;
        const int room = kMaxTextLength - text.size();
        if (line.size() > room) {
            line.truncate(std::max(0, room));
            cut = true;
        }
        text += line;
        text += QLatin1Char('\n');
        line.clear();
    }

private:
    QString line;
    bool pendingSpace = false;
};

// Walks `root` without recursion (a page may nest its elements as deep as its parser lets it).
void writeLines(xmlNodePtr root, LineWriter& writer)
{
    xmlNodePtr node = root->children;
    while (node && !writer.cut) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                writer.add(reinterpret_cast<const char*>(node->content));
        } else if (node->type == XML_ELEMENT_NODE && !isSkipped(node)) {
            if (kBlocks.contains(elementName(node)))
                writer.endLine();
            descend = node->children != nullptr;
        }
        if (descend) {
            node = node->children;
            continue;
        }
        while (node && node != root) {
            if (node->type == XML_ELEMENT_NODE && kBlocks.contains(elementName(node)))
                writer.endLine();
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
        if (node == root)
            break;
    }
    writer.endLine();
}

QString collapsed(const QString& text)
{
    return text.simplified();
}

} // namespace

QByteArray pageCharset(const QByteArray& body, const QByteArray& declaredCharset)
{
    QByteArray declared = declaredCharset.toLower();
    if (declared.isEmpty() || !QTextCodec::codecForName(declared))
        declared = metaCharset(body);
    if (declared.isEmpty() || !QTextCodec::codecForName(declared))
        declared.clear();
    const bool utf8Fits = decodeStrictUtf8(body).has_value();
    // A page that is well-formed UTF-8 with anything beyond ASCII is UTF-8, whatever it says: bytes of another
    // charset almost never form such sequences by chance.
    if (utf8Fits && (hasNonAscii(body) || declared.isEmpty()))
        return "utf-8";
    if (isGbkFamily(declared))
        return "gb18030";
    if (!declared.isEmpty() && !isUtf8Name(declared))
        return declared;
    // Declared UTF-8 (or nothing) and not UTF-8: the one other charset Chinese pages are written in.
    if (decodeStrictGbk(body))
        return "gb18030";
    return "utf-8";
}

QString notHtmlReason(const QByteArray& contentType, const QByteArray& body)
{
    const QByteArray type = mediaType(contentType);
    const QByteArray head = body.left(kSniffBytes);
    if (head.contains('\0'))
        return kBinaryReason;
    if (kHtmlTypes.contains(type))
        return {};
    if (!kUnknownTypes.contains(type))
        return kNotHtmlReason.arg(QString::fromLatin1(type));
    const QByteArray start = head.trimmed().toLower();
    for (const QByteArray& tag : kHtmlStarts) {
        if (start.startsWith(tag) || start.startsWith("\xef\xbb\xbf" + tag))
            return {};
    }
    return kNotHtmlReason.arg(type.isEmpty() ? QStringLiteral("未知类型") : QString::fromLatin1(type));
}

PageText mainText(const QByteArray& body, const QByteArray& contentType)
{
    PageText page;
    page.refusal = notHtmlReason(contentType, body);
    if (!page.ok())
        return page;
    QByteArray bytes = body;
    if (bytes.size() > kMaxPageBytes) {
        bytes.truncate(int(kMaxPageBytes));
        page.cut = true;
    }
    page.charset = pageCharset(bytes, charsetParameter(contentType));
    const HtmlDocument document = HtmlDocument::parse(utf8ByCharset(bytes, page.charset), "UTF-8");
    if (!document.isValid())
        return page;
    const QStringList titles = document.strings("//title");
    page.title = collapsed(titles.value(0)).left(kMaxTitleLength);

    const QList<HtmlDocument::Node> bodies = document.nodes("//body");
    xmlNodePtr root = bodies.isEmpty() ? nullptr : bodies.first();
    if (!root) {
        const QList<HtmlDocument::Node> roots = document.nodes("/*");
        root = roots.isEmpty() ? nullptr : roots.first();
    }
    if (!root)
        return page;
    LineWriter whole;
    writeLines(root, whole);
    LineWriter best;
    for (HtmlDocument::Node candidate : document.nodes("//article | //main")) {
        LineWriter writer;
        writeLines(candidate, writer);
        if (writer.text.size() > best.text.size())
            best = writer;
    }
    const LineWriter& chosen
        = best.text.size() * kMainShareDivisor >= whole.text.size() && !best.text.isEmpty() ? best : whole;
    page.text = chosen.text;
    page.cut = page.cut || chosen.cut;
    return page;
}

} // namespace page_text
