// Rules of the main window that need no widget: skins, clock, job timers,
// low-balance notice, black list, forwarding numbers, folder counts and the
// database initialisation.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>

// Skins, in the order of the menu items 皮肤1 … 皮肤8.
inline const std::array<QString, 8> SkinNames = {
    QStringLiteral("LiquidSky"), QStringLiteral("Lilian"),       QStringLiteral("iMaginary"),
    QStringLiteral("black"),     QStringLiteral("Valentine"),    QStringLiteral("Xmas2008Blue"),
    QStringLiteral("Caramel"),   QStringLiteral("Office2007Green"),
};
inline const QString DefaultSkinName = QStringLiteral("iMaginary");
// Index in SkinNames, -1 for a name that is none of the eight.
int SkinIndex(const QString& name);
// [SysSkin] skin, the default when absent.
QString SavedSkinName();
void WriteSkinName(const QString& name);

// Status panel 1: "当前时间：" + "YYYY-MM-DD HH:MM" + long weekday name of the locale.
QString ClockText(const QDateTime& now, const QLocale& locale = QLocale());

// Job timers from SystemSettings.
struct TJobTimerConfig {
    int SendInterval = 0; // ms
    bool SendEnabled = false;
    int RecInterval = 0;  // ms
    bool RecEnabled = false;
};
// A job interval in minutes that does not fit a timer's int milliseconds leaves the
// job off (and is logged) instead of wrapping.
TJobTimerConfig JobTimerConfig();
// Minutes to timer milliseconds; false when below 1 or the result does not fit an int.
bool JobIntervalMs(int minutes, int& ms);

inline constexpr int ClockInterval = 60000;
inline constexpr int WakeDelay = 5000;
inline constexpr int TaskInterval = 60000;

// Long SMS is offered only when a long SMS holds more than a standard one.
bool LongSmsOffered();

// Low-balance notice: due at or below this many points.
inline constexpr int LowBalanceLimit = 5000;
bool LowBalanceDue(int balance);
QString LowBalanceTitle();
QString LowBalanceText(const QString& user, int balance);
// Payment page of the gateway service (a setting of the installation).
QString PaymentPageUrl();

QString BalanceMessage(const QString& user, int balance);
QString ExitQuestion();

inline const QString InitQuestion = QStringLiteral("您确定要初始化数据库吗？(请先备份数据库,再做此操作！)");
inline const QString InitDoneMessage = QStringLiteral("初始化数据库成功！");

// Numbers of blacklisted contacts, trimmed; throws on a database failure
// (the list keeps what was read).
void ReadBlackList(QSqlDatabase db, QStringList& target);
// Forwarding numbers for received SMS, trimmed.
void ReadGoPhoneList(QSqlDatabase db, QStringList& target);

// Empties the messages, received messages, recharge records, date-field rules
// and tasks and restarts their keys at 1, all in one transaction: either every
// table is reset or none is. Throws std::runtime_error with the database text.
void InitializeDatabase(QSqlDatabase db);

// Folder counters: unread inbox rows and recipient rows per send-side folder.
struct TFolderCounts {
    int Unread = 0;
    std::array<int, 6> Rows{}; // index = SmsFolder code; 0 and the sent folder (2) not counted
    int OutboxUnknown = 0;     // outbox rows handed over whose outcome is unknown
    int OutboxWaiting = 0;     // outbox rows never handed over: what the outbox job sends (MainState().OutboxCount)
};
TFolderCounts ReadFolderCounts(QSqlDatabase db);
// Folder captions 0..5 with their counts in brackets (the sent folder never shows one).
std::array<QString, 6> FolderCaptions(const TFolderCounts& c);
