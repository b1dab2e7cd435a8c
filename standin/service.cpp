// service: the stand-in's HTTPS endpoints: the service API, the web search and the article pages.
#include "standin/service.h"

#include "standin/storage.h"
#include "standin/text.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <array>
#include <ctime>
#include <optional>

namespace standin {

namespace {

const char* const kJsonType = "application/json; charset=utf-8";
const char* const kHtmlType = "text/html; charset=utf-8";
const char* const kTextType = "text/plain; charset=utf-8";
const char* const kFormType = "application/x-www-form-urlencoded";
const std::string kSessionCookie = "lanbi_session";
const char* const kLiuyanFileName = "liuyan.jsonl";

constexpr int kOk = 200;
constexpr int kRefused = 400;
constexpr int kUnauthorized = 401;
constexpr int kNotFound = 404;
constexpr int kTooLarge = 413;
constexpr int kServerError = 500;

// Far above the largest honest request (5,000 characters, percent-encoded), far below harm.
constexpr size_t kMaxBodyBytes = 1024 * 1024;
constexpr size_t kMaxTextChars = 5000;
constexpr size_t kSessionTokenBytes = 32;
// Sessions live in memory; the oldest go first once this many are open.
constexpr size_t kMaxSessions = 10000;
constexpr time_t kReadTimeoutSeconds = 10;
// An originality check sends one search per segment over one connection; the library's default of
// five requests per connection would cost a new TLS handshake every fifth segment.
constexpr size_t kKeepAliveRequests = 100;
const char* const kTooLargeMessage = "请求内容过大，已拒绝";

void replyJson(httplib::Response& response, const JsonObject& json, int status = kOk)
{
    response.status = status;
    response.set_content(json.str(), kJsonType);
}

// A refusal by the service itself: HTTP 200 with the code in the body, which is all the client reads.
void refuse(httplib::Response& response, std::string_view message, int code = kRefused)
{
    replyJson(response, JsonObject().add("code", code).add("msg", message));
}

void replyError(httplib::Response& response, int code, std::string_view message)
{
    // The HTTP status matches the code, and the body carries it too, as the client reads only the body.
    replyJson(response, JsonObject().add("code", code).add("msg", message), code);
}

// The request's form, or a refusal already written to `response`.
std::optional<FormFields> readForm(
    const httplib::Request& request, const std::string& body, httplib::Response& response)
{
    if (!startsWith(request.get_header_value("Content-Type"), kFormType)) {
        replyError(response, kRefused, "请求格式错误：需要表单数据（application/x-www-form-urlencoded）");
        return std::nullopt;
    }
    std::optional<FormFields> form = parseForm(body);
    if (!form) {
        replyError(response, kRefused, "请求格式错误：表单编码无效");
        return std::nullopt;
    }
    for (const auto& [name, value] : *form) {
        if (!isValidUtf8(name) || !isValidUtf8(value)) {
            replyError(response, kRefused, "请求格式错误：表单内容不是有效的UTF-8文本");
            return std::nullopt;
        }
    }
    return form;
}

// The named field, or a refusal written to `response`.
const std::string* requireField(const FormFields& form, std::string_view name, httplib::Response& response)
{
    const std::string* value = formValue(form, name);
    if (!value)
        replyError(response, kRefused, "请求缺少字段：" + std::string(name));
    return value;
}

std::string cookieValue(const httplib::Request& request, const std::string& name)
{
    const auto range = request.headers.equal_range("Cookie");
    for (auto header = range.first; header != range.second; ++header) {
        for (const std::string& pair : split(header->second, ";")) {
            const std::string item = trim(pair);
            if (startsWith(item, name + "="))
                return item.substr(name.size() + 1);
        }
    }
    return {};
}

std::string utcTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string simplePage(std::string_view title, std::string_view body)
{
    return pageHead(title) + "<h1>" + htmlEscape(title) + "</h1>\n" + std::string(body) + "\n" + kPageEnd;
}

} // namespace

Service::Service(ServiceConfig config)
    : config(std::move(config))
    , accounts(AccountStore::fileIn(this->config.dataFolder))
    , corpus(this->config.origin)
    , searchLimit(this->config.searchLimit)
    , liuyanFile(this->config.dataFolder / kLiuyanFileName)
{ }

int bindListener(httplib::Server& server, const char* address, int port)
{
    server.set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, with which a second stand-in would share the port and take
    // half of the connections, with sessions of its own. Only a quick restart after the last one is wanted.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    if (port == 0)
        return server.bind_to_any_port(address);
    return server.bind_to_port(address, port) ? port : -1;
}

void Service::install(httplib::Server& server)
{
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_read_timeout(kReadTimeoutSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);

    server.Get("/guibanben", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(config.version, kTextType);
    });
    // The body is read here rather than by the library, whose own form parser refuses forms above 8 KiB.
    const auto api = [this](void (Service::*handler)(const httplib::Request&, const std::string&, httplib::Response&)) {
        return [this, handler](
                   const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
            std::string body;
            const bool complete = reader([&body](const char* data, size_t length) {
                body.append(data, length);
                return body.size() <= kMaxBodyBytes;
            });
            if (!complete || body.size() > kMaxBodyBytes) {
                response.set_header("Connection", "close");
                replyError(response, kTooLarge, kTooLargeMessage);
                return;
            }
            (this->*handler)(request, body, response);
        };
    };
    server.Post("/guiapi/login", api(&Service::login));
    server.Post("/guiapi/userinfo", api(&Service::userinfo));
    server.Post("/guiapi/danpian", api(&Service::danpian));
    server.Post("/guiapi/liuyan", api(&Service::liuyan));
    const auto page = [this](void (Service::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            (this->*handler)(request, response);
        };
    };
    server.Get("/s", page(&Service::search));
    server.Get(R"(/article/([0-9A-Za-z_-]+))", page(&Service::article));

    // The vendor's web pages that the client opens in a browser.
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(simplePage("澜笔AI 本地服务",
                                 "<p>这是在本机运行的澜笔AI伪原创服务，供客户端离线使用。</p>"
                                 "<p><a href=\"/s?wd=\">本地搜索</a></p>"),
            kHtmlType);
    });
    server.Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(simplePage("注册账号",
                                 "<p>本地服务的账号在本机创建：</p>"
                                 "<pre>lanbi-standin --add-user 用户名</pre><p>然后按提示输入密码。</p>"),
            kHtmlType);
    });
    server.Get("/forgetpwd", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(simplePage("找回密码",
                                 "<p>密码只以加盐散列保存，无法找回。重新设置：</p>"
                                 "<pre>lanbi-standin --add-user 用户名 --replace</pre>"
                                 "<p>演示账号：<code>lanbi-standin --reset-demo</code></p>"),
            kHtmlType);
    });

    // Whatever went wrong, the answer is a JSON reply that says so.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return;
        switch (response.status) {
        case kNotFound:
            replyError(response, kNotFound, "接口不存在");
            break;
        case kTooLarge:
            replyError(response, kTooLarge, kTooLargeMessage);
            break;
        default:
            replyError(response, response.status, "请求无法处理");
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        replyError(response, kServerError, "服务器内部错误");
    });
}

std::string Service::startSession(const std::string& user)
{
    std::array<unsigned char, kSessionTokenBytes> random {};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        return {};
    const std::string token = toHex(random.data(), random.size());
    std::lock_guard<std::mutex> guard(sessionLock);
    sessions.emplace(token, user);
    sessionOrder.push_back(token);
    while (sessionOrder.size() > kMaxSessions) {
        sessions.erase(sessionOrder.front());
        sessionOrder.pop_front();
    }
    return token;
}

std::string Service::signedInUser(const httplib::Request& request, httplib::Response& response)
{
    const std::string user = sessionUser(request);
    if (user.empty())
        refuse(response, "未登录或登录已失效，请重新登录", kUnauthorized);
    return user;
}

std::string Service::sessionUser(const httplib::Request& request)
{
    const std::string token = cookieValue(request, kSessionCookie);
    if (token.empty())
        return {};
    std::lock_guard<std::mutex> guard(sessionLock);
    const auto found = sessions.find(token);
    return found == sessions.end() ? std::string() : found->second;
}

void Service::login(const httplib::Request& request, const std::string& body, httplib::Response& response)
{
    const std::optional<FormFields> form = readForm(request, body, response);
    if (!form)
        return;
    const std::string* username = requireField(*form, "username", response);
    const std::string* password = username ? requireField(*form, "password", response) : nullptr;
    if (!username || !password)
        return;
    if (!accounts.verify(*username, *password)) {
        refuse(response, "用户名或密码错误");
        return;
    }
    const std::string token = startSession(*username);
    if (token.empty()) {
        replyError(response, kServerError, "服务器内部错误：无法创建会话");
        return;
    }
    response.set_header("Set-Cookie", kSessionCookie + "=" + token + "; Path=/; Secure; HttpOnly; SameSite=Lax");
    const JsonObject user = JsonObject().add("username", *username).add("tongzhi", config.notice);
    replyJson(response, JsonObject().add("code", kOk).add("msg", "登录成功").add("list_data", user));
}

void Service::userinfo(const httplib::Request& request, const std::string& body, httplib::Response& response)
{
    const std::string user = signedInUser(request, response);
    if (user.empty())
        return;
    const std::optional<FormFields> form = readForm(request, body, response);
    if (!form || !requireField(*form, "username", response))
        return;
    // Always the signed-in account's own data, whatever name the form holds.
    const JsonObject info = JsonObject().add("username", user).add("tongzhi", config.notice);
    replyJson(response, JsonObject().add("code", kOk).add("msg", "获取成功").add("list_data", info));
}

void Service::danpian(const httplib::Request& request, const std::string& body, httplib::Response& response)
{
    if (signedInUser(request, response).empty())
        return;
    const std::optional<FormFields> form = readForm(request, body, response);
    if (!form)
        return;
    const std::string* channel = requireField(*form, "aitd", response);
    const std::string* content = channel ? requireField(*form, "content", response) : nullptr;
    if (!channel || !content)
        return;
    if (content->empty()) {
        refuse(response, "转换内容不能为空");
        return;
    }
    if (codePointCount(*content) > kMaxTextChars) {
        refuse(response, "转换内容不能超过5000字，请分段转换");
        return;
    }
    const std::optional<std::string> rewritten = rewriter.rewrite(*channel, *content);
    if (!rewritten) {
        refuse(response, "转换通道无效，请选择通道Ai1至Ai5");
        return;
    }
    replyJson(response, JsonObject().add("code", kOk).add("msg", "转换成功").add("content", *rewritten));
}

void Service::liuyan(const httplib::Request& request, const std::string& body, httplib::Response& response)
{
    const std::string user = signedInUser(request, response);
    if (user.empty())
        return;
    const std::optional<FormFields> form = readForm(request, body, response);
    if (!form)
        return;
    const std::string* message = requireField(*form, "liuyan", response);
    if (!message)
        return;
    if (trim(*message).empty()) {
        refuse(response, "留言内容不能为空");
        return;
    }
    if (codePointCount(*message) > kMaxTextChars) {
        refuse(response, "留言内容不能超过5000字");
        return;
    }
    const JsonObject line = JsonObject().add("time", utcTimestamp()).add("user", user).add("liuyan", *message);
    if (appendLine(liuyanFile, line.str())) {
        replyError(response, kServerError, "服务器内部错误：留言未能保存");
        return;
    }
    replyJson(response, JsonObject().add("code", kOk).add("msg", "留言成功，感谢您的反馈"));
}

void Service::search(const httplib::Request& request, httplib::Response& response)
{
    const std::string wd = request.get_param_value("wd");
    const bool admitted = searchLimit.admit();
    if (!admitted || wd.find(kVerificationTrigger) != std::string::npos) {
        response.set_content(verificationPage(), kHtmlType);
        return;
    }
    response.set_content(corpus.resultsPage(wd), kHtmlType);
}

void Service::article(const httplib::Request& request, httplib::Response& response)
{
    const Article* found = corpus.find(request.matches[1].str());
    if (!found) {
        replyError(response, kNotFound, "文章不存在");
        return;
    }
    response.set_content(corpus.articlePage(*found), kHtmlType);
}

} // namespace standin
