// The program options of the system settings dialog and the enterprise signature.
#pragma once

#include "core/ProxySettings.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct TSysSetValues {
    bool AutoStart = false;      // shortcut in the autostart folder
    bool MinTrayIcon = true;
    bool RevSmsHint = false;
    bool BirthdayHint = false;
    bool DesktopLnk = true;
    bool ChkBalance = true;
    bool RecSms = false;
    int RecSmsTime = 3;
    bool SendSms = false;
    int SendSmsTime = 3;
    QStringList Forward;         // forwarding numbers
    QString AccountName;         // the enterprise name of the profile
    TProxySettings Proxy;
};

inline constexpr int MinJobMinutes = 3;
inline constexpr int MaxJobMinutes = 9999;
inline constexpr int MaxSignatureLength = 60;

// What the dialog shows: the file with its defaults (MinTrayIcon and DesktopLnk
// true when absent), ChkBalance from memory, the shortcut, TSmsAdp and the profile.
TSysSetValues LoadSysSetValues(QSqlDatabase db);
// Out-of-range values: the message, and which field (0 port, 1 receive, 2 send); empty when fine.
QString CheckSysSetValues(const TSysSetValues& v, int* field = nullptr);
// Mobile numbers of add that are not listed yet (PHS and fixed-line numbers dropped).
QStringList NewForwardNumbers(const QStringList& listed, const QStringList& add);
// Replaces TSmsAdp as one user's write (core/UserWrite.h); GoPhoneList follows only when it
// committed. Throws EUserWriteRefused.
void SaveForwardNumbers(QSqlDatabase db, const QStringList& numbers);
// Shortcuts, SysSet, NetWorkSet (the running client is left alone) and SystemInit.
void SaveSysSetValues(const TSysSetValues& v);

QString StartupLinkFile();
QString DesktopLinkFile();
void CreateProgramLink(const QString& linkFile);

// The enterprise signature (SignEnt, SignEntEv).
QString CheckSignature(const QString& text);
