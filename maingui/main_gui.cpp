// main_gui: the main window `Myui`, its navigation and the handlers of its pages.
#include "maingui/main_gui.h"

#include "ui_main_interface.h"

#include "function/file_choice.h"
#include "function/settings.h"
#include "function/text_util.h"
#include "maingui/czms.h"
#include "maingui/danpian.h"
#include "maingui/file_dialog.h"
#include "maingui/piliang.h"
#include "maingui/ycd_test.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>

#include <algorithm>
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

constexpr int kAccepted = 200;

// Busy labels: one per request or run, over the start button it covers.
const QString kBusyAnimation = QStringLiteral("imgs/load.gif");
const QRect kRewriteBusyGeometry(385, 290, 105, 42);
const QRect kCreationBusyGeometry(620, 40, 130, 41);

const QString kSourceCountTemplate = QStringLiteral("<html><head/><body><p align=\"right\"><span style=\" "
                                                    "font-weight:600; color:#616161;\">%1</span></p></body></html>");
const QString kResultCountTemplate = QStringLiteral("<html><head/><body><p align=\"left\"><span style=\" "
                                                    "font-weight:600; color:#616161;\">%1</span></p></body></html>");

// Batch log.
const QString kDoneLine = QStringLiteral("    |  转换完成\n");
const QString kRefusedLine = QStringLiteral("    |  失败：状态码%1\n");
const QString kFailedLine = QStringLiteral("    |  失败：%1\n");
constexpr int kSeparatorLength = 80;
constexpr int kFullProgress = 100;

// Creation page.
const QString kArticleTemplate = QStringLiteral(
    "<html><head/><body><p align=\"left\"><span style=\" font-size:12pt;\">%1</span></p></body></html>");
const QString kCreationFailed = QStringLiteral("创作失败,请重试......");

// Originality page.
constexpr int kSegmentColumnWidth = 550;
constexpr double kPercent = 100.0;
// At or below this overall originality the figure turns red.
constexpr double kLowOriginality = 40.0;
const QString kOriginalityCaption = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:11pt; font-weight:600;\">文章原创度:</span></p></body></html>");
const QString kOriginalityTemplate = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:11pt; font-weight:600;%2\">%1</span></p></body></html>");
const QString kLowOriginalityColour = QStringLiteral(" color:#aa0000;");
const QString kOriginalityNote = QStringLiteral(
    "<html><head/><body><p><span style=\" font-size:8pt; color:#aa0000;\">结果仅供参考!</span></p></body></html>");
const QString kHighlightDocument = QStringLiteral(
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }"
    "</style></head><body style=\" font-family:'SimSun'; font-size:14px; font-weight:400; font-style:normal;\">"
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0;"
    " text-indent:0px;\">%1<span style=\" font-size:11pt; color:#aa0000;\">%2</span>%3</p></body></html>");

// The close waits this long in all for the workers, which the aborted sessions end within about a second.
constexpr int kCloseWaitMs = 4000;
constexpr int kClosePollMs = 10;

// Plain text as a piece of a pre-wrap paragraph: the rich-text reader drops raw line feeds even
// there, so each becomes a line break and the plain text reads back the same.
QString paragraphPiece(const QString& text)
{
    return htmlEscape(text).replace(QLatin1Char('\n'), QStringLiteral("<br />"));
}

int recordCode(const QVariantMap& record)
{
    return record.value(QStringLiteral("code")).toInt();
}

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

// The code read as every worker reads it: text such as "200" or a fraction is no code.
bool isAccepted(const QVariantMap& record)
{
    return replyCode(record) == kAccepted;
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
    // 1. The form: every widget of every page; the window is dragged by its labels as by its background.
    ui->setupUi(this);
    letLabelsDrag(this);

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
    connect(ui->pushButton_16, &QPushButton::clicked, this, &Myui::y_directory);
    connect(ui->pushButton_17, &QPushButton::clicked, this, &Myui::n_directiry);
    connect(ui->pushButton_14, &QPushButton::clicked, this, &Myui::plzh);
    connect(ui->pushButton_26, &QPushButton::clicked, this, &Myui::tingzhi);
    connect(ui->pushButton_27, &QPushButton::clicked, ui->textBrowser, &QTextBrowser::clear);

    // Single-article page (page_3).
    connect(ui->pushButton_15, &QPushButton::clicked, this, &Myui::dpzh);
    connect(ui->pushButton_32, &QPushButton::clicked, this, &Myui::dpclear);

    // Creation page (page_8).
    connect(ui->pushButton_25, &QPushButton::clicked, this, &Myui::btn_czms);

    // Originality page (page_9).
    connect(ui->pushButton_19, &QPushButton::clicked, this, &Myui::jiance);
    connect(ui->tableWidget_2, &QTableWidget::clicked, this, &Myui::xianshi);
    connect(ui->pushButton_20, &QPushButton::clicked, this, &Myui::clear2);
    connect(ui->pushButton_21, &QPushButton::clicked, this, &Myui::tingzhi2);

    // The contact, about and toolbox pages connect nothing: their links and tiles are inert.
}

Myui::~Myui()
{
    // A window destroyed without being closed must not leave its workers running either.
    stopAll();
}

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
    // The texts carry the service's reasons and file names: shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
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

void Myui::mouseReleaseEvent(QMouseEvent* event)
{
    drag.release(event);
}

void Myui::closeEvent(QCloseEvent* event)
{
    stopAll();
    QWidget::closeEvent(event);
}

void Myui::track(QThread* worker, std::function<void()> stop, bool usesCreationSession)
{
    running.erase(
        std::remove_if(running.begin(), running.end(), [](const Running& r) { return !r.worker; }), running.end());
    running.push_back({ worker, std::move(stop), usesCreationSession });
    // Owned by nobody but itself: it lives until its thread has finished, whatever the window does.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
}

void Myui::stopAll()
{
    // From now on no record reaches a page: the workers are being stopped and may be gone before their records.
    closed = true;
    currentBatch.clear();
    currentCheck.clear();
    for (auto& [worker, busy] : busyLabels) {
        Q_UNUSED(worker)
        delete busy.label.data();
    }
    busyLabels.clear();

    const bool underWay = std::any_of(
        running.cbegin(), running.cend(), [](const Running& r) { return r.worker && !r.worker->isFinished(); });
    if (underWay) {
        piliang::flag = false;
        ycd_test::flag = false;
        bool creation = false;
        for (const Running& r : running) {
            if (r.stop)
                r.stop();
            creation = creation || (r.worker && !r.worker->isFinished() && r.usesCreationSession);
        }
        // Ends the requests under way; a batch file whose request ends so lands in the failure folder.
        if (session)
            session->session.abort();
        // The search session lives as long as the process: only a closing program with a creation run may end it.
        if (creation)
            czms::session().abort();

        const QDeadlineTimer deadline(kCloseWaitMs);
        for (const Running& r : running) {
            while (r.worker && !r.worker->wait(kClosePollMs) && !deadline.hasExpired()) {
                // A worker may be waiting for the credential store, which is served on this thread.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        }
    }
    for (const Running& r : running) {
        // Its deleteLater needs an event loop, and the program may be past its last one.
        if (r.worker && r.worker->isFinished())
            delete r.worker.data();
    }
    running.clear();
}

void Myui::showBusyLabel(const QObject* worker, QWidget* page, const QRect& geometry, const QString& name)
{
    auto* label = new QLabel(page);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->show();
    // Owned by its label, so that it goes with it.
    auto* movie = new QMovie(kBusyAnimation, QByteArray(), label);
    label->setMovie(movie);
    movie->start();
    gif = movie;
    busyLabels[worker] = { label, movie };
}

bool Myui::removeBusyLabel(const QObject* worker)
{
    const auto found = busyLabels.find(worker);
    if (found == busyLabels.end())
        return false;
    const BusyLabel busy = found->second;
    busyLabels.erase(found);
    if (busy.movie)
        busy.movie->stop();
    delete busy.label.data();
    return true;
}

void Myui::dpzh()
{
    const QString content = ui->textEdit->toPlainText();
    const QString aitd = aitongdao();
    ui->label_25->setText(kSourceCountTemplate.arg(codePointLength(content)));

    auto* worker = new danpian::BackendThread(session, aitd, content);
    // Each request keeps its own busy label, so an overlapping one started from the keyboard removes only its own.
    showBusyLabel(worker, ui->page_3, kRewriteBusyGeometry, QStringLiteral("label_23"));
    connect(worker, &danpian::BackendThread::data, this, &Myui::danpianzhuanhuan);
    track(worker, {});
    backend2 = worker;
    worker->start();
}

void Myui::danpianzhuanhuan(const QVariantMap& record)
{
    const QObject* worker = sender();
    if (closed || (worker && busyLabels.find(worker) == busyLabels.end()))
        return;
    const int code = recordCode(record);
    if (code == kAccepted) {
        const QString content = record.value(QStringLiteral("content")).toString();
        ui->textEdit_6->setPlainText(content);
        ui->label_38->setText(kResultCountTemplate.arg(codePointLength(content)));
    } else {
        // The client's own failures have no service code to show.
        const QString title
            = code == kClientFailureCode ? QStringLiteral("失败") : QStringLiteral("失败") + QString::number(code);
        showBox(QMessageBox::Warning, title, record.value(QStringLiteral("msg")).toString());
    }
    if (worker)
        removeBusyLabel(worker);
}

void Myui::dpclear()
{
    ui->textEdit->clear();
    ui->textEdit_6->clear();
}

void Myui::y_directory()
{
    y_list_data.clear();
    ui->lineEdit_5->clear();
    y_list_data
        = chooseFiles(this, QStringLiteral("多文件选择"), QStringLiteral("/"), QStringLiteral("文本文件 (*.txt)"));
    ui->lineEdit_5->setText(y_list_data.join(QString()));
    // The run-on paths show only their end in the field; the tip names each chosen file, in the order of the run.
    ui->lineEdit_5->setToolTip(fileListTip(y_list_data));
}

void Myui::n_directiry()
{
    ui->lineEdit_6->clear();
    ui->lineEdit_6->setText(QFileDialog::getExistingDirectory(this, QStringLiteral("选择文件夹"), QStringLiteral("/")));
}

void Myui::plzh()
{
    if (ui->lineEdit_5->text().isEmpty() || ui->lineEdit_6->text().isEmpty() || y_list_data.isEmpty()) {
        showBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("请先选择转换文件和输出文件夹"));
        return;
    }
    piliang::flag = true;
    ui->pushButton_14->setEnabled(false);
    const QString aitd = aitongdao();
    const QString n_dir = ui->lineEdit_6->text();
    ui->textBrowser->clear();

    // The flag is true again for this run: an earlier run still finishing its file must stay stopped.
    if (batchToken)
        *batchToken = true;
    auto* worker = new piliang::BackendThread(session, aitd, y_list_data, n_dir);
    connect(worker, &piliang::BackendThread::data, this, &Myui::piliangzhuanhuan);
    const piliang::StopToken token = worker->stopToken();
    track(worker, [token] { *token = true; });
    backend = worker;
    currentBatch = worker;
    batchToken = token;
    worker->start();
}

void Myui::tingzhi()
{
    piliang::flag = false;
    if (batchToken)
        *batchToken = true;
    ui->pushButton_14->setEnabled(true);
}

void Myui::piliangzhuanhuan(const QVariantMap& record)
{
    // Only the latest run reaches the page; a stopped one may still be finishing its file.
    if (closed || (sender() && sender() != currentBatch))
        return;
    QTextBrowser* log = ui->textBrowser;
    // Plain text, whatever a file name holds; every append is a paragraph of its own.
    const auto append = [log](const QString& text) {
        QTextCursor cursor(log->document());
        cursor.movePosition(QTextCursor::End);
        if (!log->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(text);
    };
    const QString title = record.value(QStringLiteral("title")).toString();
    const int code = recordCode(record);
    switch (code) {
    case kAccepted:
        append(title + kDoneLine);
        break;
    case piliang::kCompletionCode:
        ui->pushButton_14->setEnabled(true);
        showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("批量转换完成！"));
        ui->progressBar->setValue(kFullProgress);
        break;
    case piliang::kStopCode:
        ui->pushButton_14->setEnabled(true);
        showBox(QMessageBox::Information, QStringLiteral("消息"), QStringLiteral("已停止！"));
        break;
    case piliang::kAbortCode:
        // The output folder cannot take files, or would replace the sources: the run ended, and says why.
        ui->pushButton_14->setEnabled(true);
        showBox(QMessageBox::Critical, QStringLiteral("错误"), record.value(QStringLiteral("msg")).toString());
        break;
    case kClientFailureCode:
        // No service code to show: the line says what failed instead.
        append(title + kFailedLine.arg(record.value(QStringLiteral("msg")).toString()));
        break;
    default:
        append(title + kRefusedLine.arg(code));
        break;
    }
    append(QString(kSeparatorLength, QLatin1Char('-')));
    ui->label_43->setText(QString::number(record.value(QStringLiteral("file_num")).toInt()));
    log->moveCursor(QTextCursor::End);
    // Truncated toward zero: 99.99 reads 99.
    ui->progressBar->setValue(int(record.value(QStringLiteral("jindu")).toDouble()));
}

void Myui::btn_czms()
{
    const QString keyword = ui->lineEdit_9->text();
    if (keyword.isEmpty()) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请在输入框中输入需要创作的关键词"));
        return;
    }
    ks_chuangzuo(keyword);
}

void Myui::ks_chuangzuo(const QString& keyword)
{
    auto* worker = new czms::chuangzuo(session, keyword);
    showBusyLabel(worker, ui->page_8, kCreationBusyGeometry, QStringLiteral("label_cz"));
    connect(worker, &czms::chuangzuo::data, this, &Myui::chuangzuomoshi);
    track(worker, {}, true);
    backend = worker;
    worker->start();
}

void Myui::chuangzuomoshi(const QVariantMap& record)
{
    if (closed || (sender() && !removeBusyLabel(sender())))
        return;
    if (recordCode(record) == kAccepted) {
        const QString content = record.value(QStringLiteral("content")).toString();
        ui->textEdit_4->setHtml(kArticleTemplate.arg(htmlEscape(content)));
        ui->label_41->setText(QString::number(codePointLength(content)));
    } else {
        ui->textEdit_4->setPlainText(kCreationFailed);
    }
}

void Myui::jiance()
{
    ycd_test::flag = true;
    const QString text = ui->textEdit_5->toPlainText();
    QTableWidget* table = ui->tableWidget_2;
    table->setColumnCount(2);
    table->setColumnWidth(0, kSegmentColumnWidth);
    table->setHorizontalHeaderLabels({ QStringLiteral("文本内容"), QStringLiteral("段落原创度") });
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    if (text.isEmpty()) {
        showBox(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请输入内容后检测"));
        return;
    }
    std::optional<int> pieceLength;
    if (!ui->radioButton_10->isChecked()) {
        pieceLength = ui->spinBox->value();
        // A text cannot be cut into pieces of no characters.
        if (*pieceLength < 1) {
            showBox(QMessageBox::Warning, QStringLiteral("提示"),
                QStringLiteral("字符拆分检测的字数不能为0，请设置1到99之间的字数"));
            return;
        }
    }

    // Two checks would write into the same table: the older one stops and its records are ignored.
    if (checkToken)
        *checkToken = true;
    auto* worker = new ycd_test::BackendThread(text, pieceLength);
    connect(worker, &ycd_test::BackendThread::data, this, &Myui::handleJc);
    const ycd_test::StopToken token = worker->stopToken();
    track(worker, [token] { *token = true; });
    backend2 = worker;
    currentCheck = worker;
    checkToken = token;
    worker->start();
}

void Myui::handleJc(const QVariantMap& record)
{
    // Only the newest check reaches the page.
    if (closed || (sender() && sender() != currentCheck))
        return;
    const QString msg = record.value(QStringLiteral("msg")).toString();
    if (msg == ycd_test::kProgressMsg) {
        const QVariantList data = record.value(QStringLiteral("data")).toList();
        constexpr int kProgressFields = 3;
        if (data.size() != kProgressFields || data.at(0).toInt() < 1)
            return;
        const int row = data.at(0).toInt();
        const double score = data.at(2).toDouble();
        QTableWidget* table = ui->tableWidget_2;
        table->setRowCount(row);
        table->setItem(row - 1, 0, new QTableWidgetItem(data.at(1).toString()));
        table->setItem(row - 1, 1, new QTableWidgetItem(QString::asprintf("%.2f%%", score * kPercent)));
        // The scroll range follows the rows only once laid out, which the view would otherwise do later.
        table->doItemsLayout();
        table->verticalScrollBar()->setValue(row + 1);
    } else if (msg == ycd_test::kDoneMsg) {
        const double originality = record.value(QStringLiteral("data")).toDouble();
        ui->label_44->setText(kOriginalityCaption);
        ui->label_46->setText(kOriginalityTemplate.arg(QString::asprintf("%.1f%%", originality),
            originality > kLowOriginality ? QString() : kLowOriginalityColour));
        ui->label_45->setText(kOriginalityNote);
    }
}

void Myui::xianshi()
{
    QTableWidget* table = ui->tableWidget_2;
    const QTableWidgetItem* current = table->currentItem();
    if (!current)
        return;
    const QTableWidgetItem* segmentItem = table->item(current->row(), 0);
    if (!segmentItem)
        return;
    const QString segment = segmentItem->text();
    const QString text = ui->textEdit_5->toPlainText();
    const int at = text.indexOf(segment);
    if (at < 0)
        return;
    // Escaped piece by piece, so that the plain text of the edit stays exactly what it was.
    ui->textEdit_5->setHtml(kHighlightDocument.arg(
        paragraphPiece(text.left(at)), paragraphPiece(segment), paragraphPiece(text.mid(at + segment.size()))));
}

void Myui::clear2()
{
    ui->textEdit_5->clear();
}

void Myui::tingzhi2()
{
    ycd_test::flag = false;
}
