// main_gui: the main window `Myui`, its navigation and the handlers of its pages.
#include "maingui/main_gui.h"

#include "ui_main_interface.h"

#include "function/settings.h"
#include "function/text_util.h"

#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QUrl>

#include <optional>
#include <utility>

namespace {

// Selected look: only the background and the text colour, so the button falls back to the
// window's default font and keeps this look under the pointer.
const QString kSelectedLook = QStringLiteral("background:rgb(76, 76, 76);color:white;");

// Normal looks; the account button stands on the light window background and needs the dark
// backing that the side-bar buttons get from the side bar.
const QString kAccountLook
    = QStringLiteral("QPushButton{font:bold 9pt \"微软雅黑\";background-color:rgba(0, 0, 0, 85%);"
                     "color:rgb(160, 160, 160);}"
                     "QPushButton:hover{background-color:rgb(76, 76, 76);color:white;}");
const QString kSideLook = QStringLiteral("QPushButton{font:bold 9pt \"微软雅黑\";background-color:rgba(0, 0, 0, 0%);"
                                         "color:rgb(160, 160, 160);}"
                                         "QPushButton:hover{background-color:rgb(76, 76, 76);color:white;}");

// What the shared title buttons lack in this window: they sit on the dark title bar.
const QString kTitleButtonExtra = QStringLiteral("QPushButton{color:white;font:9pt \"AcadEref\";}");

const QString kTitleTemplate = QStringLiteral(
    "<html><head/><body><p align=\"center\"><span style=\" font-weight:600;\">%1</span></p></body></html>");
const QString kNoticeTemplate
    = QStringLiteral("<html><head/><body><p><span style=\" color:#ff0000;\">%1</span></p></body></html>");

const QString kAgreementResource = QStringLiteral(":/maingui/agreement.html");
const QString kWebsiteToken = QStringLiteral("@WEBSITE@");

// Initial documents of the text edits: typed text starts with these paragraph margins.
const QString kRewriteDocument = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }"
    "</style></head><body style=\" font-family:'SimSun'; font-size:14px; font-weight:400; font-style:normal;\">"
    "<p style=\"-qt-paragraph-type:empty; margin-top:10px; margin-bottom:15px; margin-left:7px; margin-right:0px;"
    " -qt-block-indent:0; text-indent:0px; background-color:#ffffff;\"><br /></p></body></html>");
const QString kCheckDocument = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }"
    "</style></head><body style=\" font-family:'SimSun'; font-size:14px; font-weight:400; font-style:normal;\">"
    "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;"
    " -qt-block-indent:0; text-indent:0px;\"><br /></p></body></html>");

// Markup that would make a label read a file or fetch a resource (an image, a style sheet).
// A notice holding it is shown as text: a path like /dev/zero or a network share must not
// be opened because the service said so.
const QRegularExpression kResourceMarkup(
    QStringLiteral("<\\s*(img|link)\\b|@import|url\\s*\\(|\\b(background|src)\\s*="),
    QRegularExpression::CaseInsensitiveOption);

QString contactLine(const QString& caption, const QString& rest)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-size:11pt;\">%1</span>%2</p></body></html>")
        .arg(caption, rest);
}

QString shownLink(const QString& href, const QString& text)
{
    return QStringLiteral("<a href=\"%1\"><span style=\" text-decoration: underline; color:#0000ff;\">%2</span></a>")
        .arg(htmlEscape(href), htmlEscape(text));
}

// A text value of the account record; numbers are accepted as the service may send a numeric name.
std::optional<QString> textField(const QVariantMap& map, const QString& key)
{
    const auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    switch (found->userType()) {
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return found->toString();
    default:
        return std::nullopt;
    }
}

bool isAccepted(const QVariantMap& record)
{
    constexpr int kAccepted = 200;
    bool ok = false;
    const int code = record.value(QStringLiteral("code")).toInt(&ok);
    return ok && code == kAccepted;
}

void setIcon(QPushButton* button, const char* file)
{
    button->setIcon(QIcon(QString::fromLatin1(file)));
}

void setPicture(QLabel* label, const char* file)
{
    label->setPixmap(QPixmap(QString::fromLatin1(file)));
}

} // namespace

void ui(Myui* win)
{
    win->ui->pushButton->setStyleSheet(kAccountLook);
    for (QPushButton* button :
        { win->ui->pushButton_4, win->ui->pushButton_5, win->ui->pushButton_24, win->ui->pushButton_11,
            win->ui->pushButton_8, win->ui->pushButton_9, win->ui->pushButton_10, win->ui->pushButton_35 })
        button->setStyleSheet(kSideLook);
}

Myui::Myui(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui_MainWindow>())
{
    // 1. The form: every widget of every page.
    ui->setupUi(this);

    // 2. Icon, title and the frameless flag alone.
    QIcon icon;
    icon.addFile(QStringLiteral("imgs/logo.ico"), QSize(), QIcon::Normal, QIcon::Off);
    setWindowIcon(icon);
    setWindowTitle(QStringLiteral("澜笔AI伪原创"));
    setWindowFlags(Qt::FramelessWindowHint);

    // 3. Normal look on all nine navigation buttons; the form gives the account button the selected one.
    ::ui(this);

    // 4. Icons, pictures, placeholders and initial documents.
    setIcon(ui->pushButton, "imgs/user_cont.png");
    setIcon(ui->pushButton_4, "imgs/piliang.png");
    setIcon(ui->pushButton_5, "imgs/danpian.png");
    setIcon(ui->pushButton_24, "imgs/zidingyi.png");
    setIcon(ui->pushButton_11, "imgs/shiyongjiaocheng.png");
    setIcon(ui->pushButton_8, "imgs/lanbiaiguanwang.png");
    setIcon(ui->pushButton_9, "imgs/lianxiwomen.png");
    setIcon(ui->pushButton_10, "imgs/guanyu.png");
    setIcon(ui->pushButton_35, "imgs/gongjuxiang.png");
    setIcon(ui->pushButton_2, "imgs/close.png");
    setIcon(ui->pushButton_3, "imgs/mix.png");
    setPicture(ui->label, "imgs/f_logo.png");
    setPicture(ui->label_3, "imgs/gonggao.png");
    // Account page.
    setPicture(ui->label_5, "imgs/photo.png");
    setPicture(ui->label_17, "imgs/yonghuming.png");
    // Batch page.
    setIcon(ui->pushButton_16, "imgs/wenjianjia.png");
    setIcon(ui->pushButton_17, "imgs/wenjianjia.png");
    // Single-article page.
    ui->textEdit->setHtml(kRewriteDocument);
    ui->textEdit_6->setHtml(kRewriteDocument);
    ui->textEdit->setPlaceholderText(QStringLiteral("请输入内容："));
    // Originality page.
    ui->textEdit_5->setHtml(kCheckDocument);
    // Contact, about and toolbox pages.
    setPicture(ui->label_59, "imgs/lunbo.png");
    setPicture(ui->label_56, "imgs/youxiang.png");
    setPicture(ui->label_57, "imgs/hezuo.png");
    setPicture(ui->label_58, "imgs/wangzhan.png");
    setPicture(ui->label_40, "imgs/gzh.jpg");
    setPicture(ui->label_77, "imgs/wechat.jpg");
    fillContactPage();
    loadAgreement();
    setIcon(ui->pushButton_36, "imgs/gjx_spjc.png");

    // 5. Connections. Title buttons and navigation:
    setUpTitleButtons(this, ui->pushButton_3, ui->pushButton_2);
    for (QPushButton* button : { ui->pushButton_3, ui->pushButton_2 })
        button->setStyleSheet(button->styleSheet() + kTitleButtonExtra);
    const std::pair<QPushButton*, void (Myui::*)()> navigation[] = {
        { ui->pushButton, &Myui::grzx },
        { ui->pushButton_4, &Myui::plwyc },
        { ui->pushButton_5, &Myui::danpian },
        { ui->pushButton_24, &Myui::czms },
        { ui->pushButton_11, &Myui::ycdjc },
        { ui->pushButton_8, &Myui::guanwang },
        { ui->pushButton_9, &Myui::lxwm },
        { ui->pushButton_10, &Myui::gy },
        { ui->pushButton_35, &Myui::gjx },
    };
    for (const auto& [button, handler] : navigation)
        connect(button, &QPushButton::clicked, this, handler);

    // Account page.
    connect(ui->pushButton_12, &QPushButton::clicked, this, &Myui::liuyan);

    // Batch page (page_2).

    // Single-article page (page_3).

    // Creation page (page_8).

    // Originality page (page_9).

    // The contact, about and toolbox pages connect nothing: their links and tiles are inert.
}

Myui::~Myui() = default;

QString Myui::aitongdao() const
{
    const std::pair<const QRadioButton*, const char*> channels[] = {
        { ui->radioButton, "Ai1" },
        { ui->radioButton_2, "Ai2" },
        { ui->radioButton_3, "Ai3" },
        { ui->radioButton_4, "Ai4" },
    };
    for (const auto& [radio, code] : channels) {
        if (radio->isChecked())
            return QString::fromLatin1(code);
    }
    return QStringLiteral("Ai5");
}

void Myui::setNotice(const QString& tongzhi)
{
    const QString notice = tongzhi.contains(kResourceMarkup) ? htmlEscape(tongzhi) : tongzhi;
    ui->label_4->setText(kNoticeTemplate.arg(notice));
}

void Myui::markSelected(const QString& title, QPushButton* button)
{
    ::ui(this);
    ui->label_biaoti->setText(kTitleTemplate.arg(title));
    button->setStyleSheet(kSelectedLook);
}

void Myui::showPage(QWidget* page, const QString& title, QPushButton* button)
{
    markSelected(title, button);
    ui->stackedWidget->setCurrentWidget(page);
}

void Myui::grzx()
{
    markSelected(QStringLiteral("个人中心"), ui->pushButton);
    refreshAccount();
    // Also after a failed refresh, so that page, title and highlight agree.
    ui->stackedWidget->setCurrentWidget(ui->page);
}

void Myui::plwyc()
{
    showPage(ui->page_2, QStringLiteral("批量伪原创"), ui->pushButton_4);
}

void Myui::danpian()
{
    showPage(ui->page_3, QStringLiteral("单篇模式"), ui->pushButton_5);
}

void Myui::czms()
{
    showPage(ui->page_8, QStringLiteral("创作模式"), ui->pushButton_24);
}

void Myui::ycdjc()
{
    showPage(ui->page_9, QStringLiteral("原创度检测"), ui->pushButton_11);
}

void Myui::lxwm()
{
    showPage(ui->page_6, QStringLiteral("联系我们"), ui->pushButton_9);
}

void Myui::gy()
{
    showPage(ui->page_7, QStringLiteral("关于软件"), ui->pushButton_10);
}

void Myui::gjx()
{
    showPage(ui->page_13, QStringLiteral("澜笔AI工具箱"), ui->pushButton_35);
}

void Myui::guanwang()
{
    QDesktopServices::openUrl(QUrl(Settings::current().websiteUrl()));
}

void Myui::refreshAccount()
{
    const QString failureTitle = QStringLiteral("错误");
    if (!session) {
        showBox(QMessageBox::Critical, failureTitle, QStringLiteral("尚未登录，无法获取账户信息"));
        return;
    }
    // Blocks the window thread until the reply is decoded; the name sent is the one typed at sign-in.
    const ServiceReply reply
        = session->userinfo(QStringLiteral("userinfo"), { { QStringLiteral("username"), username } });
    if (!reply.ok()) {
        showBox(QMessageBox::Critical, failureTitle, QStringLiteral("获取账户信息失败：%1").arg(reply.userMessage()));
        return;
    }
    printRecord(reply.record);

    const QVariant listData = reply.record.value(QStringLiteral("list_data"));
    const QVariantMap account = listData.userType() == QMetaType::QVariantMap ? listData.toMap() : QVariantMap();
    const std::optional<QString> name = textField(account, QStringLiteral("username"));
    const std::optional<QString> tongzhi = textField(account, QStringLiteral("tongzhi"));
    if (!name || !tongzhi) {
        showBox(QMessageBox::Critical, failureTitle, QStringLiteral("获取账户信息失败：服务器的回复缺少用户名或通知"));
        return;
    }
    ui->label_user->setText(*name);
    setNotice(*tongzhi);
}

void Myui::liuyan()
{
    const QString text = ui->lineEdit->text();
    if (text.isEmpty()) {
        showBox(QMessageBox::Critical, QStringLiteral("失败"), QStringLiteral("请在输入框中输入内容"));
        return;
    }
    // No session, no connection and an undecodable reply fail like a refusal: the message did not arrive.
    bool accepted = false;
    if (session) {
        const ServiceReply reply = session->liuyan(text);
        accepted = reply.ok() && isAccepted(reply.record);
    }
    if (accepted)
        showBox(QMessageBox::Information, QStringLiteral("操作成功"), QStringLiteral("感谢您的反馈与建议"));
    else
        showBox(QMessageBox::Critical, QStringLiteral("操作失败"), QStringLiteral("您的留言失败，请重试"));
}

void Myui::fillContactPage()
{
    const Settings settings = Settings::current();
    ui->label_48->setText(contactLine(
        QStringLiteral("Email:"), shownLink(QStringLiteral("mailto:") + settings.contactEmail, settings.contactEmail)));
    ui->label_49->setText(contactLine(QStringLiteral("合作微信:"), htmlEscape(settings.contactWechat)));
    ui->label_50->setText(
        contactLine(QStringLiteral("澜笔AI官网:"), shownLink(settings.websiteUrl(), settings.websiteUrl())));
}

void Myui::loadAgreement()
{
    // The resources live in a static library, where nothing else would pull them in.
    static const bool registered = [] {
        Q_INIT_RESOURCE(main_gui);
        return true;
    }();
    Q_UNUSED(registered)
    QFile file(kAgreementResource);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString html = QString::fromUtf8(file.readAll());
    html.replace(kWebsiteToken, htmlEscape(Settings::current().websiteUrl()));
    ui->textBrowser_2->setHtml(html);
}

void Myui::showBox(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void Myui::mousePressEvent(QMouseEvent* event)
{
    drag.press(this, event);
}

void Myui::mouseMoveEvent(QMouseEvent* event)
{
    drag.move(this, event);
}
