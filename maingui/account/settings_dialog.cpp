// account/settings_dialog (设置): the dialog of the values a user brings from a browser: the two search cookies,
// what the browser's search request carried, and the request time limit.
#include "maingui/account/settings_dialog.h"

#include "function/settings.h"
#include "maingui/dialog_parts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// Wide enough for a pasted referer address to show a good part of itself.
constexpr int kEditWidth = 360;
const QString kProblemLook = QStringLiteral("color:rgb(200, 0, 0);");
const QString kOverrideLook = QStringLiteral("color:rgb(97, 97, 97);");

struct Row
{
    QString variable;
    QString caption;
};

const QList<Row> kRows = { { QStringLiteral("LANBI_SEARCH_COOKIE"), QStringLiteral("原创度检测的Cookie") },
    { QStringLiteral("LANBI_CREATION_COOKIE"), QStringLiteral("创作模式的Cookie") },
    { QStringLiteral("LANBI_SEARCH_ISID"), QStringLiteral("isid") },
    { QStringLiteral("LANBI_SEARCH_RSV_T"), QStringLiteral("rsv_t") },
    { QStringLiteral("LANBI_SEARCH_OQ"), QStringLiteral("oq") },
    { QStringLiteral("LANBI_SEARCH_BS"), QStringLiteral("bs") },
    { QStringLiteral("LANBI_SEARCH_IS_REFERER"), QStringLiteral("is_referer") },
    { QStringLiteral("LANBI_SEARCH_REFERER"), QStringLiteral("Referer") },
    { QStringLiteral("LANBI_TIMEOUT_MS"), QStringLiteral("请求时限（毫秒）") },
    { QStringLiteral("LANBI_HISTORY_DAYS"), QStringLiteral("历史记录保留天数") } };

enum Column { CaptionColumn, EditColumn, ProblemColumn };

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    QLabel* hint = hintLabel(QStringLiteral("在浏览器里登录百度后搜索一次，从开发者工具“网络”里那个 /s?… 请求中抄下"
                                            "请求头 Cookie、参数 isid、rsv_t、oq、bs 和请求头 is_referer、Referer。"
                                            "两个Cookie只存进系统钥匙串，不写入任何文件。"),
        QStringLiteral("settingsHint"), this);

    auto* grid = new QGridLayout;
    int line = 0;
    for (const Row& row : kRows) {
        const bool cookie = kCookieSettings.contains(row.variable);
        Field field;
        field.shown = cookie ? storedCookie(row.variable) : keptOrDefault(row.variable);
        field.edit = new QLineEdit(field.shown, this);
        field.edit->setObjectName(row.variable);
        field.edit->setMinimumWidth(kEditWidth);
        // A long address shows its beginning, where it says what it is.
        field.edit->setCursorPosition(0);
        // A cookie signs the user in to the search engine: it is never shown.
        if (cookie)
            field.edit->setEchoMode(QLineEdit::Password);
        field.problem = new QLabel(this);
        field.problem->setObjectName(row.variable + QStringLiteral("_problem"));
        field.problem->setTextFormat(Qt::PlainText);
        field.problem->setStyleSheet(kProblemLook);
        field.problem->hide();
        auto* caption = new QLabel(row.caption, this);
        caption->setBuddy(field.edit);
        grid->addWidget(caption, line, CaptionColumn);
        grid->addWidget(field.edit, line, EditColumn);
        grid->addWidget(field.problem, line, ProblemColumn);
        ++line;
        if (qEnvironmentVariableIsSet(row.variable.toLatin1().constData())) {
            auto* note = new QLabel(
                QStringLiteral("环境变量 %1 已设置，程序用它的值，此处的值不起作用").arg(row.variable), this);
            note->setObjectName(row.variable + QStringLiteral("_overridden"));
            note->setTextFormat(Qt::PlainText);
            note->setStyleSheet(kOverrideLook);
            grid->addWidget(note, line++, EditColumn, 1, 2);
        }
        fields.insert(row.variable, field);
    }

    QDialogButtonBox* buttons = saveCancelButtons(QStringLiteral("settingsButtons"), this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void SettingsDialog::save()
{
    bool sound = true;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        const QString problem = settingProblem(field.key(), field->edit->text());
        field->problem->setText(problem);
        field->problem->setVisible(!problem.isEmpty());
        sound = sound && problem.isEmpty();
    }
    if (!sound)
        return;

    QHash<QString, QString> kept;
    for (const QString& variable : kKeptSettings)
        kept.insert(variable, fields.value(variable).edit->text());
    QStringList failures;
    const QString keptError = saveKeptSettings(kept);
    if (!keptError.isEmpty())
        failures
            << QStringLiteral("设置无法保存到“%1”（%2）").arg(QDir::toNativeSeparators(keptSettingsPath()), keptError);
    for (const QString& variable : kCookieSettings) {
        const Field field = fields.value(variable);
        // An unchanged cookie is not written again: the store may ask the user each time it is written.
        if (field.edit->text() != field.shown && !saveCookie(variable, field.edit->text()))
            failures << QStringLiteral("Cookie无法存入系统钥匙串");
    }
    if (!failures.isEmpty()) {
        failures.removeDuplicates();
        QMessageBox::critical(this, QStringLiteral("保存失败"), failures.join(QLatin1Char('\n')));
        return;
    }
    accept();
}
