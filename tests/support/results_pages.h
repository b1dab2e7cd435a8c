// results_pages: results pages made to measure, for the scoring's tests and its benchmark.
#pragma once

#include <QByteArray>
#include <QString>

// `blocks` content_left elements, each inside the one before (`nested`) or each closed before the next, each
// opening with one result whose title highlights 天气 and then holding its share of `terms` highlighted "ab".
inline QByteArray resultBlocksPage(int blocks, int terms, bool nested = true)
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>百度搜索</title></head><body>";
    const int perBlock = terms / blocks;
    for (int block = 0; block < blocks; ++block) {
        page += "<div id=\"content_left\"><div class=\"result\"><h3 class=\"t\"><a href=\"#\"><em>天气</em></a></h3>"
                "</div>";
        for (int i = 0; i < perBlock; ++i)
            page += "<em>ab</em>";
        if (!nested)
            page += "</div>";
    }
    if (nested)
        page += QByteArray("</div>").repeated(blocks);
    page += "</body></html>";
    return page;
}

// A results page of one result that highlights `term`.
inline QByteArray oneResultPage(const QString& term)
{
    return "<html><body><div id=\"content_left\"><div><h3><a>标题</a></h3><p><em>" + term.toHtmlEscaped().toUtf8()
        + "</em></p></div></div></body></html>";
}
