// html: lenient HTML parsing and XPath 1.0 queries over libxml2.
#include "function/html.h"

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>
#include <libxml/xpath.h>

#include <mutex>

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

    htmlDocPtr read(const QByteArray& bytes, const char* encoding, int options)
    {
        if (context && context->dict && xmlDictSize(context->dict) > int(kMaxDictionaryEntries)) {
            htmlFreeParserCtxt(context);
            context = nullptr;
        }
        if (!context)
            context = htmlNewParserCtxt();
        if (!context)
            return htmlReadMemory(bytes.constData(), bytes.size(), nullptr, encoding, options);
        return htmlCtxtReadMemory(context, bytes.constData(), bytes.size(), nullptr, encoding, options);
    }

private:
    htmlParserCtxtPtr context = nullptr;
};

} // namespace

struct HtmlDocument::Impl
{
    htmlDocPtr doc = nullptr;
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

HtmlDocument HtmlDocument::parse(const QByteArray& bytes, const char* encoding)
{
    prepareXml();
    HtmlDocument document;
    if (bytes.isEmpty())
        return document;
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    if (encoding) {
        thread_local ThreadParser parser;
        document.d->doc = parser.read(bytes, encoding, options);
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
