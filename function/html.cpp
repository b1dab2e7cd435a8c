// html: lenient HTML parsing and XPath 1.0 queries over libxml2.
#include "function/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>
#include <libxml/xpath.h>

#include <mutex>
#include <vector>

namespace {

void ignoreXmlMessage(void*, const char*, ...) { }

void prepareXml()
{
    // libxml2 must be initialised once before it is used from several threads.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Its error handler is kept per thread; broken pages are expected, so nothing is printed.
    xmlSetGenericErrorFunc(nullptr, &ignoreXmlMessage);
}

// Dictionary entries (element, attribute and short text strings) above which a thread's parser is made anew.
constexpr size_t kMaxDictionaryEntries = 100000;

// Nodes parsed or walked between two questions to a stop check: often enough that a page at the size cap ends
// within milliseconds, rarely enough that a page of the usual size is asked seldom, if at all.
constexpr unsigned kNodesBetweenStopChecks = 4096;

// What a parse that may be stopped asks, and the parser's own handlers that it stands in front of. The parser
// calls its handlers on the parsing thread, so the parse under way is found through a thread-local pointer.
struct ParseWatch
{
    const HtmlDocument::StopCheck& stop;
    htmlParserCtxtPtr parser;
    startElementSAXFunc startElement;
    charactersSAXFunc characters;
    cdataBlockSAXFunc cdataBlock;
    unsigned events = 0;
    bool stopped = false;
};

thread_local ParseWatch* parseUnderWay = nullptr;

void countParseEvent()
{
    ParseWatch* watch = parseUnderWay;
    if (!watch->stopped && ++watch->events % kNodesBetweenStopChecks == 0 && watch->stop()) {
        watch->stopped = true;
        xmlStopParser(watch->parser);
    }
}

void watchedStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
    if (parseUnderWay->startElement)
        parseUnderWay->startElement(context, name, attributes);
    countParseEvent();
}

void watchedCharacters(void* context, const xmlChar* text, int length)
{
    if (parseUnderWay->characters)
        parseUnderWay->characters(context, text, length);
    countParseEvent();
}

void watchedCdataBlock(void* context, const xmlChar* text, int length)
{
    if (parseUnderWay->cdataBlock)
        parseUnderWay->cdataBlock(context, text, length);
    countParseEvent();
}

bool isTextNode(xmlNodePtr node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// An element of that name, as an XPath name test without a prefix sees it.
bool isElementNamed(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && !node->ns
        && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

bool hasAttributeValue(xmlNodePtr node, const char* name, const char* value)
{
    const xmlChar* wantedName = reinterpret_cast<const xmlChar*>(name);
    const xmlChar* wantedValue = reinterpret_cast<const xmlChar*>(value);
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        if (attribute->ns || !xmlStrEqual(attribute->name, wantedName))
            continue;
        const xmlNodePtr only = attribute->children;
        if (only && !only->next && only->type == XML_TEXT_NODE) {
            if (xmlStrEqual(only->content, wantedValue))
                return true;
            continue;
        }
        xmlChar* joined = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
        const bool equal = xmlStrEqual(joined ? joined : reinterpret_cast<const xmlChar*>(""), wantedValue);
        xmlFree(joined);
        if (equal)
            return true;
    }
    return false;
}

QString textOf(xmlNodePtr node)
{
    return node->content ? QString::fromUtf8(reinterpret_cast<const char*>(node->content)) : QString();
}

// One parser per thread, kept from page to page: a fresh parser per page costs allocations that slow the
// requests running beside the parsing. Its dictionary of names, which every page adds to, is dropped once large.
class ThreadParser
{
public:
    ~ThreadParser()
    {
        if (context)
            htmlFreeParserCtxt(context);
    }

    htmlDocPtr read(
        const QByteArray& bytes, const char* encoding, int options, const HtmlDocument::StopCheck& stop, bool* stopped)
    {
        if (context && context->dict && xmlDictSize(context->dict) > int(kMaxDictionaryEntries)) {
            htmlFreeParserCtxt(context);
            context = nullptr;
        }
        if (!context)
            context = htmlNewParserCtxt();
        if (!context)
            return htmlReadMemory(bytes.constData(), bytes.size(), nullptr, encoding, options);
        if (!stop || !context->sax)
            return htmlCtxtReadMemory(context, bytes.constData(), bytes.size(), nullptr, encoding, options);

        htmlSAXHandlerPtr handlers = context->sax;
        ParseWatch watch { stop, context, handlers->startElement, handlers->characters, handlers->cdataBlock };
        handlers->startElement = &watchedStartElement;
        handlers->characters = &watchedCharacters;
        handlers->cdataBlock = &watchedCdataBlock;
        parseUnderWay = &watch;
        htmlDocPtr doc = htmlCtxtReadMemory(context, bytes.constData(), bytes.size(), nullptr, encoding, options);
        parseUnderWay = nullptr;
        handlers->startElement = watch.startElement;
        handlers->characters = watch.characters;
        handlers->cdataBlock = watch.cdataBlock;
        if (watch.stopped) {
            *stopped = true;
            if (doc)
                xmlFreeDoc(doc);
            doc = nullptr;
            // A parser halted midway is not trusted with the next page.
            htmlFreeParserCtxt(context);
            context = nullptr;
        }
        return doc;
    }

private:
    htmlParserCtxtPtr context = nullptr;
};

} // namespace

struct HtmlDocument::Impl
{
    htmlDocPtr doc = nullptr;
    bool stopped = false;
    ~Impl()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

HtmlDocument::HtmlDocument()
    : d(std::make_unique<Impl>())
{ }

HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

HtmlDocument HtmlDocument::parse(const QByteArray& bytes, const char* encoding, const StopCheck& stop)
{
    prepareXml();
    HtmlDocument document;
    if (bytes.isEmpty())
        return document;
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    if (encoding) {
        thread_local ThreadParser parser;
        document.d->doc = parser.read(bytes, encoding, options, stop, &document.d->stopped);
    } else {
        // A kept parser would carry what it guessed of the last page's encoding into the next.
        document.d->doc = htmlReadMemory(bytes.constData(), bytes.size(), nullptr, nullptr, options);
    }
    return document;
}

bool HtmlDocument::isValid() const
{
    return d && d->doc && xmlDocGetRootElement(d->doc);
}

bool HtmlDocument::isStopped() const
{
    return d && d->stopped;
}

QList<HtmlDocument::Node> HtmlDocument::nodes(const char* xpath, Node context) const
{
    QList<Node> result;
    if (!isValid())
        return result;
    xmlXPathContextPtr ctx = xmlXPathNewContext(d->doc);
    if (!ctx)
        return result;
    if (context)
        ctx->node = context;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx);
    if (found && found->type == XPATH_NODESET && found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            result.append(found->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(ctx);
    return result;
}

QStringList HtmlDocument::strings(const char* xpath, Node context) const
{
    QStringList result;
    for (Node node : nodes(xpath, context))
        result.append(string(node));
    return result;
}

QString HtmlDocument::string(Node node)
{
    xmlChar* content = xmlNodeGetContent(node);
    if (!content)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

QString HtmlDocument::attribute(Node element, const char* name)
{
    xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

namespace {

// The texts of `./path[depth]/.../text()` below `node`, in document order. Each node is reached from at most as
// many blocks as the path is long, so all blocks together cost one pass.
void childPathTexts(
    xmlNodePtr node, const QList<QByteArray>& path, int depth, const std::function<void(const QString&)>& take)
{
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (depth == path.size()) {
            if (isTextNode(child))
                take(textOf(child));
        } else if (isElementNamed(child, path.at(depth).constData())) {
            childPathTexts(child, path, depth + 1, take);
        }
    }
}

// Visits every node of `doc` in document order: `enter` as the walk meets it, `leave` once everything below it has
// been visited. False when `stop` ended the walk.
template <typename Enter, typename Leave>
bool walk(htmlDocPtr doc, const Enter& enter, const Leave& leave, const HtmlDocument::StopCheck& stop)
{
    unsigned visited = 0;
    xmlNodePtr node = doc->children;
    while (node) {
        if (stop && ++visited % kNodesBetweenStopChecks == 0 && stop())
            return false;
        enter(node);
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Leaves the node, and every ancestor whose last child it is.
        while (node) {
            leave(node);
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node && node->type != XML_ELEMENT_NODE)
                node = nullptr;
        }
    }
    return true;
}

// Whether `node` is the element `./path[0]/.../path[n-1]` of an element with that attribute's value.
bool endsBlockPath(xmlNodePtr node, const char* attribute, const char* value, const QList<QByteArray>& path)
{
    for (int depth = path.size() - 1; depth >= 0; --depth) {
        if (!isElementNamed(node, path.at(depth).constData()))
            return false;
        node = node->parent;
    }
    return node && node->type == XML_ELEMENT_NODE && hasAttributeValue(node, attribute, value);
}

} // namespace

bool HtmlDocument::forEachBlockText(
    const BlockQuery& query, const std::function<void(const QString&)>& take, const StopCheck& stop) const
{
    if (!isValid())
        return true;
    // The outermost block under way and the blocks inside it, in document order: its texts come as the walk
    // meets them, their child paths once the walk leaves it.
    xmlNodePtr outer = nullptr;
    std::vector<xmlNodePtr> group;
    const auto enter = [&](xmlNodePtr node) {
        if (node->type == XML_ELEMENT_NODE && hasAttributeValue(node, query.attribute, query.value)) {
            if (!outer)
                outer = node;
            group.push_back(node);
        } else if (outer && isTextNode(node) && node->parent != outer && isElementNamed(node->parent, query.element)) {
            take(textOf(node));
        }
    };
    const auto leave = [&](xmlNodePtr node) {
        if (node != outer)
            return;
        for (xmlNodePtr block : group)
            childPathTexts(block, query.childPath, 0, take);
        group.clear();
        outer = nullptr;
    };
    return walk(d->doc, enter, leave, stop);
}

std::optional<int> HtmlDocument::forEachBlockElement(const char* attribute, const char* value,
    const QList<QByteArray>& path, const std::function<void(Node)>& take, const StopCheck& stop) const
{
    if (!isValid())
        return 0;
    int blocks = 0;
    const auto enter = [&](xmlNodePtr node) {
        if (node->type != XML_ELEMENT_NODE)
            return;
        if (hasAttributeValue(node, attribute, value))
            ++blocks;
        // Each element has one ancestor at the path's length, so it is taken once however blocks nest.
        if (!path.isEmpty() && endsBlockPath(node, attribute, value, path))
            take(node);
    };
    if (!walk(
            d->doc, enter, [](xmlNodePtr) {}, stop))
        return std::nullopt;
    return blocks;
}
