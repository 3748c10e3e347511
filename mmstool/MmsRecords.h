// The send records: the log rows of sent packets by box, their numbers, the
// package copies under SendLog, deleting a row and emptying a box.
#pragma once

#include "core/SmsApi.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace Zimbrel {

// Tab captions; the index is the row's SendSign (TMmsSendSign). Handed-over rows
// whose reply never came have a box of their own: never failed, never resent unasked.
inline const QStringList RecordBoxCaptions = {QStringLiteral("发件箱"), QStringLiteral("草稿箱"),
                                              QStringLiteral("已发送"), QStringLiteral("失败箱"),
                                              UnknownOutcomeText};
inline const QStringList RecordColumnCaptions = {QStringLiteral("条数"), QStringLiteral("手机号"),
                                                 QStringLiteral("姓名"), QStringLiteral("发送时间")};
inline const QString NoMmsFileText = QStringLiteral("没有找到彩信文件！");
inline const QString NoMmsFileForwardText = QStringLiteral("未找到彩信文件！");
inline const QString ResendIncompleteText = QStringLiteral("记录数据不完整，重发失败！");

struct TMmsRecord {
    qint64 ID = 0;
    int TelCount = 0;
    QString MobilePhone;
    QString ClientName;
    QString TMmsPath;
    QString SendTime;
    QString TelPacketSign;
    int SendSign = 0;
};

// The rows of a box, newest first.
QList<TMmsRecord> OpenSendRecord(QSqlDatabase db, int box);

// AppPath + the path, only when the path leads into SendLog/ (no absolute
// path, no "." or ".." step); empty otherwise.
QString SendLogFile(const QString& tmmsPath);
// The same, only for a regular file that exists and really lies under SendLog/
// (a link leading out of it names nothing).
QString ExistingSendLogFile(const QString& tmmsPath);

// The package file a row's path names, as rows are compared: two rows name one
// package when their keys are equal (blanks, tabs, slashes and case aside); empty
// for a path that names no file under SendLog/.
QString PackageKey(const QString& tmmsPath);
// True when fewer than two rows name the path's package; false when it cannot be counted.
bool IsLastUseOfTms(QSqlDatabase db, const QString& tmmsPath);
// Removes the package file once no row names the path any longer.
void RemoveUnnamedPackage(QSqlDatabase db, const QString& tmmsPath);
// Removes send copies under SendLog/ (day/hhmmsszz.Tms and its unfinished pieces)
// that no row names, last written before the given moment: what a send killed
// between its copy and its rows leaves. Nothing is removed when the rows cannot
// be read. Returns the number of files removed.
int RemoveOrphanSendCopies(QSqlDatabase db, const QDateTime& writtenBefore);

// The packet's numbers in their order; with contains, only those holding it.
QStringList PacketNumbers(QSqlDatabase db, const QString& sign, const QString& contains = QString());

// Deletes the row with its numbers as one user's write (core/UserWrite.h), then its package
// file when no row names it any longer. False when the row is still there, the reason in the
// user's words in refusal.
bool DeleteSendRecord(QSqlDatabase db, const TMmsRecord& record, QString* refusal = nullptr);

struct TClearResult {
    int Cleared = 0;
    int LeftBehind = 0; // rows of the box that could not be deleted
    QString Refusal;    // why the database refused a part, in the user's words ('' when it did not)
};
// Empties a box: its rows are read once and each is visited once; a row goes
// with its numbers or not at all, package files no row names any more go after
// the commit. progress(done, total) runs after each commit (about every two
// seconds of a large box), outside any transaction.
// An empty number table is then made anew (its next ID is 1).
TClearResult ClearSendRecords(QSqlDatabase db, int box, const std::function<void(int, int)>& progress = {});
QString LeftBehindText(int rows);

// The name with the extension appended unless it already holds it (any case).
QString WithExtension(const QString& name, const QString& extension);

// The list of a box as an .xls sheet: the title row, then the rows in order.
bool ExportSendList(const QString& path, const QList<TMmsRecord>& rows, QString* error = nullptr,
                    int* cutCells = nullptr);

} // namespace Zimbrel
