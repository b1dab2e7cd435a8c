// html: lenient HTML parsing and XPath 1.0 queries over libxml2.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct _xmlNode;

class HtmlDocument
{
public:
    using Node = _xmlNode*;

    // Parses UTF-8 bytes (or bytes in `encoding`, when given) leniently; never fails on
    // broken markup. isValid() is false only when nothing could be parsed at all.
    static HtmlDocument parse(const QByteArray& bytes, const char* encoding = "UTF-8");

    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    ~HtmlDocument();

    bool isValid() const;
    // Nodes selected by an XPath, relative to `context` (the document when null).
    QList<Node> nodes(const char* xpath, Node context = nullptr) const;
    // String values of the nodes an XPath selects (text nodes, attributes, elements).
    QStringList strings(const char* xpath, Node context = nullptr) const;
    // The string value of one node of a document (a text node, an attribute, an element's text).
    static QString string(Node node);

private:
    HtmlDocument();
    struct Impl;
    std::unique_ptr<Impl> d;
};
