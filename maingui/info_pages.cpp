// info_pages: the contact, about and toolbox pages (联系我们, 关于软件, 澜笔AI工具箱): texts and pictures only.
#include "maingui/info_pages.h"

#include "ui_main_interface.h"

#include "function/settings.h"
#include "function/text_util.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

// The resources live in a static library, where nothing else would pull them in. Outside any namespace, as the
// macro declares the registering function at the scope it stands in.
static void registerResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(main_gui);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

const QString kAgreementResource = QStringLiteral(":/maingui/agreement.html");
// Between the agreement's heading and the agreement.
const QRect kVersionGeometry(330, 50, 231, 20);
const QString kVersionTemplate = QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:9pt; "
                                                "color:#616161;\">%1</span></p></body></html>");
const QString kWebsiteToken = QStringLiteral("@WEBSITE@");

QString contactLine(const QString& caption, const QString& rest)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-size:11pt;\">%1</span>%2</p></body></html>")
        .arg(caption, rest);
}

// A link that is only displayed: the labels open nothing.
QString shownLink(const QString& href, const QString& text)
{
    return QStringLiteral("<a href=\"%1\"><span style=\" text-decoration: underline; color:#0000ff;\">%2</span></a>")
        .arg(htmlEscape(href), htmlEscape(text));
}

void fillContactPage(Ui_MainWindow& ui, const Settings& settings)
{
    ui.label_59->setPixmap(QPixmap(QStringLiteral("imgs/lunbo.png")));
    ui.label_56->setPixmap(QPixmap(QStringLiteral("imgs/youxiang.png")));
    ui.label_57->setPixmap(QPixmap(QStringLiteral("imgs/hezuo.png")));
    ui.label_58->setPixmap(QPixmap(QStringLiteral("imgs/wangzhan.png")));
    ui.label_40->setPixmap(QPixmap(QStringLiteral("imgs/gzh.jpg")));
    ui.label_77->setPixmap(QPixmap(QStringLiteral("imgs/wechat.jpg")));
    ui.label_48->setText(contactLine(
        QStringLiteral("Email:"), shownLink(QStringLiteral("mailto:") + settings.contactEmail, settings.contactEmail)));
    ui.label_49->setText(contactLine(QStringLiteral("合作微信:"), htmlEscape(settings.contactWechat)));
    ui.label_50->setText(
        contactLine(QStringLiteral("澜笔AI官网:"), shownLink(settings.websiteUrl(), settings.websiteUrl())));
}

void loadAgreement(Ui_MainWindow& ui, const Settings& settings)
{
    registerResources();
    QFile file(kAgreementResource);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString html = QString::fromUtf8(file.readAll());
    html.replace(kWebsiteToken, htmlEscape(settings.websiteUrl()));
    ui.textBrowser_2->setHtml(html);
}

void showVersion(Ui_MainWindow& ui)
{
    auto* version = new QLabel(ui.page_7);
    version->setObjectName(QStringLiteral("label_version"));
    version->setGeometry(kVersionGeometry);
    version->setText(kVersionTemplate.arg(htmlEscape(versionedName())));
}

} // namespace

void fillInformationPages(Ui_MainWindow& ui)
{
    const Settings settings = Settings::current();
    fillContactPage(ui, settings);
    loadAgreement(ui, settings);
    showVersion(ui);
    ui.pushButton_36->setIcon(QIcon(QStringLiteral("imgs/gjx_spjc.png")));
}
