// main_gui: the main window `Myui`, a shell of frame, navigation, sign-in hand-over and close over the page units.
#include "maingui/main_gui.h"

#include "ui_main_interface.h"

#include "function/settings.h"
#include "maingui/account/page.h"
#include "maingui/czms/page.h"
#include "maingui/danpian/page.h"
#include "maingui/info_pages.h"
#include "maingui/kept_work.h"
#include "maingui/piliang/page.h"
#include "maingui/ycd/page.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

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

// The close waits this long in all for the workers, which the aborted sessions end within about a second.
constexpr int kCloseWaitMs = 4000;

void setIcon(QPushButton* button, const char* file)
{
    button->setIcon(QIcon(QString::fromLatin1(file)));
}

// Calls build() on its window once the watched window's first paint has reached the screen: the paint event
// comes while the window is being drawn, so the build is queued behind the drawing and its flush.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget* watched, Myui* window)
        : QObject(watched)
        , window(window)
    { }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == parent() && event->type() == QEvent::Paint) {
            object->removeEventFilter(this);
            if (window)
                QMetaObject::invokeMethod(window.data(), &Myui::build, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<Myui> window;
};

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
    : Myui(Build::Now, parent)
{ }

Myui::Myui(Build when, QWidget* parent)
    : QWidget(parent)
{
    if (when == Build::Now)
        build();
}

void Myui::build()
{
    if (ui)
        return;
    ui = std::make_unique<Ui_MainWindow>();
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

    // 4. Icons and pictures of the bars; each page unit sets its own pictures, icons and documents.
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
    ui->label->setPixmap(QPixmap(QStringLiteral("imgs/f_logo.png")));
    ui->label_3->setPixmap(QPixmap(QStringLiteral("imgs/gonggao.png")));
    const auto channel = [this] { return aitongdao(); };
    account = std::make_unique<AccountPage>(*ui, this, workers);
    batch = std::make_unique<PiliangPage>(*ui, this, workers, channel);
    single = std::make_unique<DanpianPage>(*ui, this, workers, channel);
    creation = std::make_unique<CzmsPage>(*ui, this, workers);
    check = std::make_unique<YcdPage>(*ui, this, workers, channel);
    fillInformationPages(*ui);

    // 5. Connections. Title buttons and navigation:
    setUpTitleButtons(this, ui->pushButton_3, ui->pushButton_2);
    for (QPushButton* button : { ui->pushButton_3, ui->pushButton_2 })
        button->setStyleSheet(button->styleSheet() + kTitleButtonExtra);
    const std::pair<QPushButton*, void (Myui::*)()> handlers[] = {
        { ui->pushButton, &Myui::grzx },
        { ui->pushButton_4, &Myui::plwyc },
        { ui->pushButton_5, &Myui::danpian },
        { ui->pushButton_24, &Myui::czms },
        { ui->pushButton_11, &Myui::ycdjc },
        { ui->pushButton_8, &Myui::guanwang },
        { ui->pushButton_9, &Myui::lxwm },
        { ui->pushButton_10, &Myui::gy },
        { ui->pushButton_35, &Myui::gjx },
        // The pages' buttons; their workers' records go to the page units directly.
        { ui->pushButton_12, &Myui::liuyan },
        { ui->pushButton_16, &Myui::y_directory },
        { ui->pushButton_17, &Myui::n_directiry },
        { ui->pushButton_14, &Myui::plzh },
        { ui->pushButton_26, &Myui::tingzhi },
        { ui->pushButton_15, &Myui::dpzh },
        { ui->pushButton_32, &Myui::dpclear },
        { ui->pushButton_25, &Myui::btn_czms },
        { ui->pushButton_19, &Myui::jiance },
        { ui->pushButton_20, &Myui::clear2 },
        { ui->pushButton_21, &Myui::tingzhi2 },
    };
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, handler);
    connect(ui->tableWidget_2, &QTableWidget::clicked, this, &Myui::xianshi);
    // After the buttons' own handlers, so that a clear button has emptied its page when its draft goes.
    kept = std::make_unique<KeptWork>(*ui, *this, *single, *creation, *check);
    // The contact, about and toolbox pages connect nothing: their links and tiles are inert.
}

void Myui::buildAfterFirstPaint(QWidget* window)
{
    window->installEventFilter(new FirstPaintWatch(window, this));
}

void Myui::setVisible(bool visible)
{
    if (visible)
        build();
    QWidget::setVisible(visible);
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

void Myui::signIn(const QString& typedName, DataPtr signedIn, const QVariantMap& loginReply)
{
    // Made at start-up, but built only once the sign-in window was on screen: a sign-in may come first.
    build();
    const AccountRecord shown = accountRecord(loginReply);
    // A reply without the account name still opens the window: it then shows the name as typed.
    ui->label_user->setText(shown.username.value_or(typedName));
    username = typedName;
    session = std::move(signedIn);
    for (Page* page : pages())
        page->signIn(username, session);
    kept->signIn(username);
    if (shown.tongzhi)
        setNotice(*shown.tongzhi);
}

std::array<Page*, 5> Myui::pages() const
{
    return { account.get(), batch.get(), single.get(), creation.get(), check.get() };
}

void Myui::setNotice(const QString& tongzhi)
{
    ui->label_4->setText(noticeHtml(tongzhi));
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
    // The name and the notice follow when the reply comes; the page is shown at once.
    account->refresh();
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

void Myui::liuyan()
{
    account->liuyan();
}
void Myui::dpzh()
{
    single->dpzh();
}
void Myui::danpianzhuanhuan(const QVariantMap& record)
{
    single->danpianzhuanhuan(record);
}
void Myui::dpclear()
{
    single->dpclear();
}
void Myui::y_directory()
{
    batch->y_directory();
}
void Myui::n_directiry()
{
    batch->n_directiry();
}
void Myui::plzh()
{
    batch->plzh();
}
void Myui::tingzhi()
{
    batch->tingzhi();
}
void Myui::piliangzhuanhuan(const QVariantMap& record)
{
    batch->piliangzhuanhuan(record);
}
void Myui::btn_czms()
{
    creation->btn_czms();
}
void Myui::ks_chuangzuo(const QString& keyword)
{
    creation->ks_chuangzuo(keyword);
}
void Myui::chuangzuomoshi(const QVariantMap& record)
{
    creation->chuangzuomoshi(record);
}
void Myui::jiance()
{
    check->jiance();
}
void Myui::handleJc(const QVariantMap& record)
{
    check->handleJc(record);
}
void Myui::xianshi()
{
    check->xianshi();
}
void Myui::clear2()
{
    check->clear2();
}
void Myui::tingzhi2()
{
    check->tingzhi2();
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

void Myui::stopAll()
{
    // From now on no record reaches a page: the workers are being stopped and may be gone before their records.
    for (Page* page : pages()) {
        if (page)
            page->close();
    }
    workers.stopAndWait(QDeadlineTimer(kCloseWaitMs));
    if (kept)
        kept->close();
}
