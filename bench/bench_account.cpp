// bench_account: how long the window thread is kept from its events while the account page waits for a slow
// service: the account refresh and the feedback post, each against a stand-in that answers after a delay.
#include "bench/bench_common.h"

#include "maingui/account/page.h"
#include "maingui/main_gui.h"
#include "support/modal_boxes.h"
#include "support/page_support.h"
#include "support/test_server.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

constexpr int kDefaultDelayMs = 3000;
constexpr int kBoundMs = 60000;

// Presses `button` and measures the longest timer gap until the page's request `underWay` has been handled.
qint64 longestGap(Myui& win, const char* button, QPointer<QThread> AccountPage::*underWay)
{
    ModalAnswerer answerer;
    StallMeter stalls;
    widget<QPushButton>(win, button)->click();
    if (!QTest::qWaitFor([&] { return !(win.accountPage().*underWay); }, kBoundMs))
        std::fprintf(stderr, "the request did not end\n");
    return stalls.stop();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Account page: window-thread gaps during slow requests"));
    parser.addHelpOption();
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("Service delay (3000)."), "ms");
    parser.addOption(delay);
    parser.process(app);
    const int delayMs = parser.isSet(delay) ? parser.value(delay).toInt() : kDefaultDelayMs;
    QDir::setCurrent(QStringLiteral(LANBI_SOURCE_DIR));

    auto server = freshServer();
    server->setHandler([delayMs](const RecordedRequest& r) {
        ScriptedReply reply = r.path == "/guiapi/userinfo"
            ? ScriptedReply::json("{\"list_data\":{\"username\":\"名字\",\"tongzhi\":\"通知\"}}")
            : ScriptedReply::json("{\"code\":200}");
        reply.delayMs = delayMs;
        return reply;
    });
    auto win = signedInWindow();
    win->show();
    widget<QLineEdit>(*win, "lineEdit")->setText(QStringLiteral("反馈"));

    const qint64 refreshGap = longestGap(*win, "pushButton", &AccountPage::refreshing);
    const qint64 feedbackGap = longestGap(*win, "pushButton_12", &AccountPage::sending);
    std::fprintf(stderr, "service answering after %d ms\n", delayMs);
    std::fprintf(stderr, "account refresh: longest timer gap %lld ms (target <= %lld): %s\n",
        static_cast<long long>(refreshGap), static_cast<long long>(kMaxStallMs), verdict(refreshGap <= kMaxStallMs));
    std::fprintf(stderr, "feedback post:   longest timer gap %lld ms (target <= %lld): %s\n",
        static_cast<long long>(feedbackGap), static_cast<long long>(kMaxStallMs), verdict(feedbackGap <= kMaxStallMs));
    return refreshGap <= kMaxStallMs && feedbackGap <= kMaxStallMs ? 0 : 1;
}
