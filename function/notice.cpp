// notice: the service's notice (`tongzhi`) made safe to show as rich text.
#include "function/notice.h"

#include "function/html.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <libxml/tree.h>

namespace {

// Qt's rich text reads files and fetches style sheets for images, links, style blocks and CSS URLs, and CSS
// escapes (u\72l, @\69mport) get past any search for such words. So nothing is let through unless it is known to
// show text only.
const char* const kKeptElements[] = { "p", "span", "b", "strong", "i", "em", "br", "font" };
// Their content is code or belongs to the page's head, never text for the reader.
const char* const kDroppedWithContent[] = { "head", "script", "style", "title", "template" };

// Every value a property or attribute may take, whole: no escapes, comments, quotes or functions but rgb().
const QRegularExpression kColour(QStringLiteral("^(#[0-9a-f]{3,4}|#[0-9a-f]{6}|#[0-9a-f]{8}|[a-z]{3,24}"
                                                "|rgba?\\(\\s*\\d{1,3}%?\\s*(,\\s*\\d{1,3}%?\\s*){2}"
                                                "(,\\s*(0|1|0?\\.\\d{1,3})\\s*)?\\))$"),
    QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kWeight(
    QStringLiteral("^(normal|bold|bolder|lighter|[1-9]00)$"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kSize(QStringLiteral("^(\\d{1,3}(\\.\\d{1,2})?(pt|px|em|%)"
                                              "|xx-small|x-small|small|medium|large|x-large|xx-large|smaller|larger)$"),
    QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kFontSize(QStringLiteral("^[+-]?[1-7]$"));

bool isOneOf(const xmlChar* name, const char* const* begin, const char* const* end)
{
    for (const char* const* candidate = begin; candidate != end; ++candidate) {
        if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(*candidate)) == 0)
            return true;
    }
    return false;
}

bool isKept(xmlNodePtr element)
{
    return isOneOf(element->name, std::begin(kKeptElements), std::end(kKeptElements));
}

bool isBreak(xmlNodePtr element)
{
    return xmlStrcasecmp(element->name, reinterpret_cast<const xmlChar*>("br")) == 0;
}

QString elementName(xmlNodePtr element)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(element->name)).toLower();
}

// The colour, weight and size declarations of a style attribute whose values pass; the rest is left out.
QString keptStyle(const QString& style)
{
    QStringList kept;
    for (const QString& declaration : style.split(QLatin1Char(';'))) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        const QRegularExpression* allowed = property == QLatin1String("color") ? &kColour
            : property == QLatin1String("font-weight")                         ? &kWeight
            : property == QLatin1String("font-size")                           ? &kSize
                                                                               : nullptr;
        if (allowed && allowed->match(value).hasMatch())
            kept << property + QLatin1Char(':') + value + QLatin1Char(';');
    }
    return kept.join(QLatin1Char(' '));
}

QString openingTag(xmlNodePtr element)
{
    const QString name = elementName(element);
    if (isBreak(element))
        return QStringLiteral("<br />");
    QString tag = QLatin1Char('<') + name;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        const QString attributeName = QString::fromUtf8(reinterpret_cast<const char*>(attribute->name)).toLower();
        const QString value = HtmlDocument::string(reinterpret_cast<xmlNodePtr>(attribute)).trimmed();
        QString kept;
        if (attributeName == QLatin1String("style"))
            kept = keptStyle(value);
        else if (name == QLatin1String("font") && attributeName == QLatin1String("color")
            && kColour.match(value).hasMatch())
            kept = value;
        else if (name == QLatin1String("font") && attributeName == QLatin1String("size")
            && kFontSize.match(value).hasMatch())
            kept = value;
        if (!kept.isEmpty())
            tag += QLatin1Char(' ') + attributeName + QStringLiteral("=\"") + kept.toHtmlEscaped() + QLatin1Char('"');
    }
    return tag + QLatin1Char('>');
}

// Writes what a node shows and says whether its children are to be walked (and the node left afterwards).
bool enter(xmlNodePtr node, QString& out)
{
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        out += HtmlDocument::string(node).toHtmlEscaped();
        return false;
    }
    if (node->type != XML_ELEMENT_NODE)
        return false; // comments and processing instructions say nothing to the reader
    if (isOneOf(node->name, std::begin(kDroppedWithContent), std::end(kDroppedWithContent)))
        return false;
    if (isKept(node)) {
        out += openingTag(node);
        return !isBreak(node);
    }
    return true; // any other element: its text stays, its tag goes
}

void leave(xmlNodePtr element, QString& out)
{
    if (isKept(element) && !isBreak(element))
        out += QStringLiteral("</") + elementName(element) + QLatin1Char('>');
}

} // namespace

QString safeNotice(const QString& tongzhi)
{
    // A document of its own around the fragment: its text then stays where it stands instead of being wrapped in
    // a paragraph the notice never had.
    const HtmlDocument document = HtmlDocument::parse("<html><body>" + tongzhi.toUtf8() + "</body></html>", "UTF-8");
    const QList<HtmlDocument::Node> roots = document.nodes("/*");
    if (roots.isEmpty())
        return {};
    xmlNodePtr root = roots.first();
    QString out;
    // Walked without recursion, so that however deep the markup nests, the stack does not grow with it.
    xmlNodePtr node = root->children;
    while (node) {
        const bool entered = enter(node, out);
        if (entered && node->children) {
            node = node->children;
            continue;
        }
        if (entered)
            leave(node, out);
        while (node != root && !node->next) {
            node = node->parent;
            if (node != root)
                leave(node, out);
        }
        node = node == root ? nullptr : node->next;
    }
    return out;
}
