/*
 * Helpers the main window uses that need no widgets. They cover the skin name in the ini file, the
 * clock and message texts, job timer intervals from the system settings, the payment address,
 * reading list tables, emptying the message tables, and folder counts with their captions. Each
 * query goes through exec, which throws std::runtime_error carrying DbErrorText, so callers must
 * catch. InitializeDatabase does all of its work inside one RunUserWrite.
 */
#include "mainwindow/MainLogic.h"

#include "core/BlackList.h"
#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/MakerConfig.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/UserWrite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <limits>
#include <stdexcept>

#ifndef VEMRA_PAYMENT_URL
// When this is empty, PaymentPageUrl builds the address from CompanyUrl.
#define VEMRA_PAYMENT_URL ""
#endif

namespace {
const QString kSkinSection = QStringLiteral("SysSkin");
const QString kSkinKey = QStringLiteral("skin");

[[noreturn]] void fail(const QSqlQuery& q)
{
    throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}

void exec(QSqlQuery& q)
{
    if (!q.exec())
        fail(q);
}
} // namespace

// The match is exact and case-sensitive, and the result is -1 when the name is not in SkinNames.
int SkinIndex(const QString& name)
{
    for (size_t i = 0; i < SkinNames.size(); ++i)
        if (SkinNames[i] == name)
            return int(i);
    return -1;
}

QString SavedSkinName()
{
    // DefaultSkinName is returned when the key is absent.
    return IniFile().ReadString(kSkinSection, kSkinKey, DefaultSkinName);
}

void WriteSkinName(const QString& name)
{
    IniFile().WriteString(kSkinSection, kSkinKey, name);
}

QString ClockText(const QDateTime& now, const QLocale& locale)
{
    return QStringLiteral("当前时间：") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(' ')
           + locale.dayName(now.date().dayOfWeek(), QLocale::LongFormat);
}

// The 64-bit product avoids overflow before the check. 5 gives 300000; 35791 gives 2147460000 and
// passes; 35792 gives 2147520000, which exceeds the int maximum and is refused, as is anything
// below 1.
bool JobIntervalMs(int minutes, int& ms)
{
    const qint64 v = qint64(minutes) * 60000;
    if (minutes < 1 || v > std::numeric_limits<int>::max())
        return false;
    ms = int(v);
    return true;
}

TJobTimerConfig JobTimerConfig()
{
    TJobTimerConfig c;
    // A bad interval disables the job and zeroes its ms. It is logged only when the job was
    // enabled, so a bad value for an unused job stays silent; this is why the enabled flags are
    // copied before the intervals are checked.
    auto interval = [](const char* key, int minutes, bool& enabled, int& ms) {
        if (JobIntervalMs(minutes, ms))
            return;
        if (enabled)
            WriteErrorLog(QStringLiteral("JobTimerConfig ") + QLatin1String(key) + QLatin1Char(' ')
                          + QString::number(minutes) + QStringLiteral(" 超出范围，定时任务未启动"));
        enabled = false;
        ms = 0;
    };
    c.SendEnabled = SystemSettings.SendSms;
    c.RecEnabled = SystemSettings.RecSms;
    interval("SendSmsTime", SystemSettings.SendSmsTime, c.SendEnabled, c.SendInterval);
    interval("RecSmsTime", SystemSettings.RecSmsTime, c.RecEnabled, c.RecInterval);
    return c;
}

bool LongSmsOffered()
{
    return LoginState().LongSmsSize > LoginState().SmsSize;
}

bool LowBalanceDue(int balance)
{
    // A balance equal to the limit already counts as low.
    return balance <= LowBalanceLimit;
}

QString LowBalanceTitle()
{
    return ProductName + QStringLiteral("提醒");
}

QString LowBalanceText(const QString& user, int balance)
{
    const QString sep = QStringLiteral("\r\n\r");
    return sep + QStringLiteral("敬爱的") + ProductName + QStringLiteral("用户【") + user + QStringLiteral("】") + sep
           + QStringLiteral("您的") + ProductName + QStringLiteral("余额仅剩") + QString::number(balance)
           + QStringLiteral("点。") + sep + QStringLiteral("为避免费用不够给您带来不便，") + sep
           + QStringLiteral("请与您的客户经理联系预存短信费用！");
}

QString PaymentPageUrl()
{
    const QString built = QStringLiteral(VEMRA_PAYMENT_URL);
    return built.isEmpty() ? CompanyUrl() + QStringLiteral("/Vemra/pay") : built;
}

QString BalanceMessage(const QString& user, int balance)
{
    return QStringLiteral("当前账号：") + user + QStringLiteral("的余额为：") + QString::number(balance)
           + QStringLiteral("点。");
}

QString ExitQuestion()
{
    return QStringLiteral("是否确定退出") + ProductName + QStringLiteral("？");
}

void ReadBlackList(QSqlDatabase db, QStringList& target)
{
    target.clear();
    target = TBlackList::Read(db);
}

// The list is cleared before the query runs, so a failed query throws and leaves the caller with
// an empty list.
void ReadGoPhoneList(QSqlDatabase db, QStringList& target)
{
    target.clear();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select FAdpPhone from TSmsAdp"));
    exec(q);
    while (q.next())
        target << q.value(0).toString().trimmed();
}

void InitializeDatabase(QSqlDatabase db)
{
    // Emptied in this order; contacts, groups, views, phrases, holidays, the
    // account profile and the forwarding numbers stay.
    static const char* const tables[] = {"TSendSmsList", "TSendSmsPhoneList", "TRecSmsList",
                                         "TRechargeLog", "TDefineWake",       "TTaskInfo"};
    // The deletes and key resets for all six tables run in one user write, one table at a time in
    // the listed order.
    RunUserWrite(db, [&] {
        for (const char* table : tables) {
            const QString name = QLatin1String(table);
            ExecSql(db, QStringLiteral("delete from ") + name); // names from the list above only
            ResetTableKey(db, name);
        }
    });
}

TFolderCounts ReadFolderCounts(QSqlDatabase db)
{
    TFolderCounts c;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select count(*) from TRecSmsList where FIsRead=:a1"));
    q.bindValue(QStringLiteral(":a1"), false);
    exec(q);
    if (q.next())
        c.Unread = q.value(0).toInt();
    // finish releases the previous result before q runs its next statement.
    q.finish();
    // Every recipient row carries its message's folder (kept in step by the schema's
    // triggers), so the counts come from that column's index alone, without the join.
    // The sent folder shows no count and holds nearly every row: counting it read the
    // whole index at every start.
    if (!q.exec(QStringLiteral("select FFolderId,count(*) from TSendSmsPhoneList INDEXED BY "
                               "IX_TSendSmsPhoneList_Folder where FFolderId in (1,3,4,5) group by FFolderId")))
        fail(q);
    // A null folder or one outside 1 to 5 is skipped, which keeps the Rows index in range.
    while (q.next()) {
        const int folder = q.value(0).toInt();
        if (!q.value(0).isNull() && folder >= 1 && folder <= 5)
            c.Rows[folder] = q.value(1).toInt();
    }
    q.finish();
    // Only the outbox is split by its messages' send state, along the index of the few
    // messages whose outcome is open.
    if (!q.exec(QStringLiteral("select count(*) from TSendSmsList INDEXED BY IX_TSendSmsList_Claimed "
                               "cross join TSendSmsPhoneList on TSendSmsPhoneList.FSmsId=TSendSmsList.FSSLId "
                               "where TSendSmsList.FFolderId=1 and TSendSmsList.FSendState=1")))
        fail(q);
    if (q.next())
        c.OutboxUnknown = q.value(0).toInt();
    // Both counts are recipient rows: with 10 outbox rows and 3 in send state 1, 7 are waiting.
    c.OutboxWaiting = c.Rows[1] - c.OutboxUnknown;
    return c;
}

// Captions take the form name[n] only when n > 0; folder 0 shows the unread count, and folder 2
// always keeps its plain name.
std::array<QString, 6> FolderCaptions(const TFolderCounts& c)
{
    std::array<QString, 6> out;
    for (int i = 0; i < 6; ++i)
        out[i] = FolderNames[i];
    auto withCount = [](const QString& base, int n) {
        return n > 0 ? base + QLatin1Char('[') + QString::number(n) + QLatin1Char(']') : base;
    };
    out[0] = withCount(FolderNames[0], c.Unread);
    for (int f : {1, 3, 4, 5})
        out[f] = withCount(FolderNames[f], c.Rows[f]);
    return out;
}
