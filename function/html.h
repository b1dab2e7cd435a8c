// html: lenient HTML parsing and XPath 1.0 queries over libxml2.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct _xmlNode;

class HtmlDocument
{
public:
    using Node = _xmlNode*;

    // Asked now and then during long work on a large page; true ends the work.
    using StopCheck = std::function<bool()>;

    // Parses UTF-8 bytes (or bytes in `encoding`, when given) leniently; never fails on
    // broken markup. isValid() is false only when nothing could be parsed at all, or when
    // `stop` ended the parse (isStopped() then says so).
    static HtmlDocument parse(const QByteArray& bytes, const char* encoding = "UTF-8", const StopCheck& stop = {});

    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    ~HtmlDocument();

    bool isValid() const;
    bool isStopped() const;
    // Nodes selected by an XPath, relative to `context` (the document when null).
    QList<Node> nodes(const char* xpath, Node context = nullptr) const;
    // String values of the nodes an XPath selects (text nodes, attributes, elements).
    QStringList strings(const char* xpath, Node context = nullptr) const;
    // The string value of one node of a document (a text node, an attribute, an element's text).
    static QString string(Node node);
    // The value of an element's attribute of that name (without a namespace), empty when it has none.
    static QString attribute(Node element, const char* name);

    // Elements picked by an attribute's value, and the texts wanted below each.
    struct BlockQuery
    {
        const char* attribute;
        const char* value;
        // `.//element/text()` below each block
        const char* element;
        // `./path[0]/path[1]/.../text()` below each block
        QList<QByteArray> childPath;
    };
    // For every element that `//*[@attribute="value"]` selects, in document order: the texts `.//element/text()`
    // gives for it, less those that an enclosing selected element has given already (so that a text below nested
    // ones comes once), then the texts of `childPath`. Each goes to `take` in that order, in one walk over the
    // document. False when `stop` ended the walk.
    bool forEachBlockText(
        const BlockQuery& query, const std::function<void(const QString&)>& take, const StopCheck& stop = {}) const;
    // The elements `./path[0]/path[1]/...` below every element that `//*[@attribute="value"]` selects, each to
    // `take` once and in document order, in one walk over the document. The number of elements selected, or
    // nothing when `stop` ended the walk.
    std::optional<int> forEachBlockElement(const char* attribute, const char* value, const QList<QByteArray>& path,
        const std::function<void(Node)>& take, const StopCheck& stop = {}) const;

private:
    HtmlDocument();
    struct Impl;
    std::unique_ptr<Impl> d;
};
