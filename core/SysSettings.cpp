/*
 * Moves the settings dialog's values between their stores: the TAccountInfo and TSmsAdp tables,
 * the SysSet section of the ini file, the in-memory SystemSettings, the proxy settings, and the
 * startup and desktop shortcuts. LoadSysSetValues gathers them, and CheckSysSetValues tests the
 * ranges before SaveSysSetValues writes them back. Forwarding numbers are filtered by
 * NewForwardNumbers and stored on their own path through SaveForwardNumbers, inside one user
 * write.
 */
#include "core/SysSettings.h"

#include "core/IniFile.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"
#include "core/UserWrite.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const QString kSys = QStringLiteral("SysSet");
}

QString StartupLinkFile()
{
    const QString dir = GetCommonStartupDir();
    // An empty folder gives an empty path, which the callers read as no shortcut to manage.
    return dir.isEmpty() ? QString() : dir + ProductName + QStringLiteral(".lnk");
}

QString DesktopLinkFile()
{
    const QString dir = GetCommonDesktopDir();
    return dir.isEmpty() ? QString() : dir + ProductName + QStringLiteral(".lnk");
}

void CreateProgramLink(const QString& linkFile)
{
    CreateLink(QCoreApplication::applicationFilePath(), QString(), linkFile, AppPath() + QStringLiteral("images/logo.ico"),
               ProductName);
}

TSysSetValues LoadSysSetValues(QSqlDatabase db)
{
    TSysSetValues v;
    {
        QSqlQuery q(db);
        // A missing account row or a failed query leaves AccountName empty; only a failure of the
        // forwarding query throws.
        if (q.exec(QStringLiteral("select FAccountName from TAccountInfo")) && q.next())
            v.AccountName = q.value(0).toString().trimmed();
        if (!q.exec(QStringLiteral("select FAdpPhone from TSmsAdp")))
            throw EDbError(DbErrorText(q.lastError()).trimmed());
        // Each TSmsAdp row becomes one trimmed forwarding number, in the order the query returns
        // them.
        while (q.next())
            v.Forward << q.value(0).toString().trimmed();
    }
    const QString link = StartupLinkFile();
    v.AutoStart = !link.isEmpty() && LinkExists(link);
    TIniFile& ini = IniFile();
    v.MinTrayIcon = ini.ReadBool(kSys, QStringLiteral("MinTrayIcon"), true);
    v.RevSmsHint = ini.ReadBool(kSys, QStringLiteral("RevSmsHint"), false);
    v.BirthdayHint = ini.ReadBool(kSys, QStringLiteral("BirthdayHint"), false);
    v.DesktopLnk = ini.ReadBool(kSys, QStringLiteral("DesktopLnk"), true);
    // Unlike its neighbours, ChkBalance comes from memory, not from the file.
    v.ChkBalance = SystemSettings.ChkBalance;
    v.RecSms = ini.ReadBool(kSys, QStringLiteral("RecSms"), false);
    // Out-of-range values in the file are clamped: 1 becomes 3 and 20000 becomes 9999.
    v.RecSmsTime = qBound(MinJobMinutes, ini.ReadInteger(kSys, QStringLiteral("RecSmsTime"), 3), MaxJobMinutes);
    v.SendSms = ini.ReadBool(kSys, QStringLiteral("SendSms"), false);
    v.SendSmsTime = qBound(MinJobMinutes, ini.ReadInteger(kSys, QStringLiteral("SendSmsTime"), 3), MaxJobMinutes);
    v.Proxy = LoadProxySettings();
    return v;
}

QString CheckSysSetValues(const TSysSetValues& v, int* field)
{
    // Records the failing field only when the caller passed a place for it, then returns the
    // message.
    auto fail = [&](int f, const QString& text) {
        if (field)
            *field = f;
        return text;
    };
    // Checks run proxy, receive, send, and the first failure wins, so field names only one of
    // them.
    const TProxyCheck proxy = CheckProxySettings(v.Proxy);
    if (!proxy.Ok())
        return fail(0, proxy.Message);
    const QString range = QStringLiteral("间隔时间必须在%1到%2分钟之间！").arg(MinJobMinutes).arg(MaxJobMinutes);
    if (v.RecSmsTime < MinJobMinutes || v.RecSmsTime > MaxJobMinutes)
        return fail(1, range);
    if (v.SendSmsTime < MinJobMinutes || v.SendSmsTime > MaxJobMinutes)
        return fail(2, range);
    return {};
}

QStringList NewForwardNumbers(const QStringList& listed, const QStringList& add)
{
    QStringList out;
    // Each entry is trimmed before the checks, so one with surrounding blanks matches its listed
    // form and is dropped.
    for (const QString& raw : add) {
        const QString n = raw.trimmed();
        // Forwarding goes to mobiles only; a number listed twice would get every SMS twice.
        if (IsMobilePhone(n) && !listed.contains(n) && !out.contains(n))
            out << n;
    }
    return out;
}

void SaveForwardNumbers(QSqlDatabase db, const QStringList& numbers)
{
    QStringList kept;
    // The delete and every insert share one write, so a refused write leaves the old rows in
    // place.
    RunUserWrite(db, [&] {
        ExecSql(db, QStringLiteral("delete from TSmsAdp"));
        for (const QString& raw : numbers) {
            const QString n = raw.trimmed();
            ExecSql(db, QStringLiteral("insert into TSmsAdp(FAdpPhone) values(:a1)"), {n});
            kept << n;
        }
    });
    // Reached only when RunUserWrite returned without throwing, so the global list matches what
    // was committed.
    GoPhoneList = kept;
}

void SaveSysSetValues(const TSysSetValues& v)
{
    const QString startup = StartupLinkFile();
    if (!startup.isEmpty()) {
        if (v.AutoStart) {
            // Deleted and then made again, so the shortcut is renewed even when one exists
            // already.
            DeleteLink(startup);
            CreateProgramLink(startup);
        } else {
            DeleteLink(startup);
        }
    }
    TIniFile& ini = IniFile();
    ini.WriteBool(kSys, QStringLiteral("MinTrayIcon"), v.MinTrayIcon);
    ini.WriteBool(kSys, QStringLiteral("RevSmsHint"), v.RevSmsHint);
    ini.WriteBool(kSys, QStringLiteral("BirthdayHint"), v.BirthdayHint);
    // Memory is updated along with the file, because LoadSysSetValues reads ChkBalance from
    // memory.
    SystemSettings.ChkBalance = v.ChkBalance;
    ini.WriteBool(kSys, QStringLiteral("ChkBalance"), v.ChkBalance);
    ini.WriteBool(kSys, QStringLiteral("RecSms"), v.RecSms);
    ini.WriteInteger(kSys, QStringLiteral("RecSmsTime"), v.RecSmsTime);
    ini.WriteBool(kSys, QStringLiteral("SendSms"), v.SendSms);
    ini.WriteInteger(kSys, QStringLiteral("SendSmsTime"), v.SendSmsTime);
    // Only the file: the running connection keeps its proxy until the next start.
    SaveProxySettings(v.Proxy);
    ini.WriteBool(kSys, QStringLiteral("DesktopLnk"), v.DesktopLnk);
    const QString desktop = DesktopLinkFile();
    if (!desktop.isEmpty()) {
        // An existing desktop shortcut is left as it is, a missing one is made, and clearing the
        // option deletes it.
        if (v.DesktopLnk && !LinkExists(desktop))
            CreateProgramLink(desktop);
        else if (!v.DesktopLnk)
            DeleteLink(desktop);
    }
    // Called only after every value and shortcut above has been written.
    SystemInit();
}

QString CheckSignature(const QString& text)
{
    // The limit counts the trimmed text, so blanks at either end do not count; an empty result
    // means the text is accepted.
    if (text.trimmed().size() > MaxSignatureLength)
        return QStringLiteral("企业签名最多%1个字！").arg(MaxSignatureLength);
    return {};
}
