// The MMS send through the real send step against the simulator, at 10,000 and
// 100,000 numbers, on a new file and on one holding 300,000 earlier log rows (both
// holding Vemra's tables too, as the shared file does: the send reads the black list
// from TCustomer). Baseline: the same work by plain prepared statements on a copy of
// the same file: every number and packet row inserted in one transaction, then per
// packet the previous packet settled and this one claimed (by its key, in a commit of
// their own) and the same sendMms call; the last packet settled at the end.
// Printed: send / baseline at each size, and the send on the filled file against the
// same send on the new file, the two in turn (goal: within 1.2 times).
// Then the manager's number filter and text import at 10,000 and 100,000 numbers,
// each beside a plain loop doing the same: the same number check and a hash set
// for the filter; the file's lines, the first field, the same pattern and a hash
// set for the import (the same decoding of the file's bytes).
// Checked: every number of a send reached the gateway and is in the sent box; the
// filter keeps and the import reads every distinct number. BENCH_BREAK_PATH=1 leaves
// Vemra's tables out of the files (the send then cannot read the black list) and
// hands the import a file that is not there.
//
//     bench_mms [--runs=N] [--quick]
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecipients.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsTables.h"

#include "BenchSupport.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "core/DMText.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "platform/CsvReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>
#include <map>
#include <memory>

using namespace Zimbrel;

namespace {
const QString Conn = QStringLiteral("BenchMmsCon");
const QString kContent = QStringLiteral("bench/20261215000000/1.smil~Vemra播报");
const QString kBatch = QStringLiteral("20261215000000");
constexpr int kHistory = 300000;

TempHome& Home()
{
    static TempHome home;
    return home;
}

QStringList Numbers(int n)
{
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0'));
    return out;
}

GatewaySim& Sim()
{
    static std::unique_ptr<GatewaySim> sim;
    if (!sim)
        sim = std::make_unique<GatewaySim>(QStringList{
            QStringLiteral("--account"), QStringLiteral("name=bench,password=pw,balance=2000000000,mmsEnabled=1")});
    return *sim;
}

void Api(TSms_API& api)
{
    BenchAccountApi(api, Sim().HostPort());
}

QString RunFile(bool filled)
{
    return Home().file(filled ? QStringLiteral("BenchMmsFilled.mdb") : QStringLiteral("BenchMms.mdb"));
}

// The template of a size: Vemra's tables and the tool's as a start leaves them, with
// that many earlier rows of finished sends (packets of 1000 numbers, ten packets to a copy).
QString Template(int history)
{
    const QString path = Home().file(QStringLiteral("template%1.mdb").arg(history));
    if (QFile::exists(path))
        return path;
    {
        QSqlDatabase db = OpenDatabase(path, QStringLiteral("BenchMmsBuild"), false);
        if (!BreakPath())
            EnsureMainSchema(db);
        UpgradeDataBase(db);
        db.transaction();
        QSqlQuery log(db);
        log.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) "
                                   "values (1000, ?, ?, ?)"));
        for (int i = 0; i < history; ++i) {
            log.bindValue(0, QStringLiteral("SendLog/20261101/%1.Tms").arg(i / 10, 8, 10, QLatin1Char('0')));
            log.bindValue(1, QUuid::createUuid().toString(QUuid::WithBraces));
            log.bindValue(2, i % 10 == 0 ? int(SignFailed) : int(SignSent));
            Check(log.exec(), log);
        }
        db.commit();
        QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), db);
    }
    CloseDatabase(QStringLiteral("BenchMmsBuild"));
    return path;
}

// A fresh copy of the template, opened as the tool opens it at start.
QSqlDatabase CopyOf(const QString& from, bool filled = false)
{
    const QString conn = filled ? Conn + QStringLiteral("Filled") : Conn;
    CloseDatabase(conn);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(RunFile(filled) + QString::fromLatin1(suffix));
    QFile::copy(from, RunFile(filled));
    QSqlDatabase db = OpenDatabase(RunFile(filled), conn, false);
    UpgradeDataBase(db);
    return db;
}

void SmallPackage()
{
    Home(); // the data folder first: Temp lies in it
    QDir().mkpath(TempPath());
    QFile f(TempPath() + QStringLiteral("1.txt"));
    f.open(QIODevice::WriteOnly);
    f.write("hello");
}

TMmsSendSummary Send(QSqlDatabase db, const QStringList& numbers)
{
    TSms_API api;
    Api(api);
    TMmsSender sender(api, db);
    sender.BatchNum = kBatch;
    return sender.Send(numbers, kContent, QDateTime::currentDateTime());
}

// What a send of these numbers must have done: every number sent, counted, and in the sent box.
void CheckSent(QSqlDatabase db, const TMmsSendSummary& sum, const QStringList& numbers, const QString& what)
{
    const qint64 n = numbers.size();
    BenchExpectCount(sum.Ok, n, what + QStringLiteral(": numbers the send counted sent"));
    qint64 reached = 0;
    for (const QJsonValue& v : Sim().Sent())
        reached += v.toObject()[QStringLiteral("mobiles")].toString().split(QLatin1Char(','), Qt::SkipEmptyParts).size();
    BenchExpectCount(reached, n, what + QStringLiteral(": numbers that reached the gateway"));
    QSqlQuery q(db);
    const bool read = q.exec(QStringLiteral("select count(*) from Vemra_MmsTelLst t join Vemra_MmsSendLog l on "
                                            "l.TelPacketSign=t.TelPacketSign where l.SendSign=2")) && q.next();
    BenchExpectCount(read ? q.value(0).toLongLong() : -1, n, what + QStringLiteral(": numbers in the sent box"));
}

void Baseline(QSqlDatabase db, const QStringList& numbers)
{
    TSms_API api;
    Api(api);
    const QString path = QStringLiteral("SendLog/20261215/00000000.Tms");
    struct TPacket {
        QString sign, text;
    };
    std::vector<TPacket> packets;
    db.transaction();
    QSqlQuery tel(db), log(db);
    tel.prepare(QStringLiteral("insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (?, ?)"));
    log.prepare(QStringLiteral("insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign) values (?, ?, ?)"));
    for (int p = 0; p < numbers.size(); p += SmsPackageSize) {
        TPacket k{QUuid::createUuid().toString(QUuid::WithBraces), QString()};
        const int end = std::min<int>(int(numbers.size()), p + SmsPackageSize);
        tel.bindValue(1, k.sign);
        for (int i = p; i < end; ++i) {
            tel.bindValue(0, numbers[i]);
            Check(tel.exec(), tel);
            k.text += numbers[i] + QLatin1Char(',');
        }
        log.bindValue(0, end - p);
        log.bindValue(1, path);
        log.bindValue(2, k.sign);
        Check(log.exec(), log);
        packets.push_back(std::move(k));
    }
    db.commit();
    QSqlQuery settle(db), claim(db);
    settle.prepare(QStringLiteral("update Vemra_MmsSendLog set SendSign=? where TelPacketSign=?"));
    claim.prepare(QStringLiteral("update Vemra_MmsSendLog set SendSign=? where TelPacketSign=? and SendSign=?"));
    const int count = int(packets.size());
    for (int k = 0; k <= count; ++k) {
        db.transaction();
        if (k > 0) {
            settle.bindValue(0, int(SignSent));
            settle.bindValue(1, packets[size_t(k - 1)].sign);
            Check(settle.exec(), settle);
        }
        if (k < count) {
            claim.bindValue(0, int(SignHandedOver));
            claim.bindValue(1, packets[size_t(k)].sign);
            claim.bindValue(2, int(SignOutbox));
            Check(claim.exec(), claim);
        }
        db.commit();
        if (k < count) {
            TSend_Re re;
            api.SendSms(kContent, packets[size_t(k)].text, re, 1, 1, kBatch, k + 1, count, QString(), QString());
        }
    }
}

void SendTable(int runs)
{
    SmallPackage();
    const int history = QuickRun() ? 3000 : kHistory;
    const QList<int> sizes = Sizes({2500, 10000, 100000});
    for (const int h : {0, history}) {
        const QString from = Template(h);
        for (const int n : sizes) {
            const QStringList numbers = Numbers(n);
            const QString size = QStringLiteral("%1 numbers, %2 earlier rows").arg(n).arg(h);
            QSqlDatabase db;
            TMmsSendSummary sum;
            const TPairMs t = Interleave(
                runs,
                [&](bool) {
                    db = QSqlDatabase();
                    db = CopyOf(from);
                    Sim().Reset();
                },
                [&] { sum = Send(db, numbers); }, [&] { Baseline(db, numbers); },
                [&](bool measured) {
                    if (measured)
                        CheckSent(db, sum, numbers, QStringLiteral("send of ") + size);
                });
            PrintPair("send / same statements", size, t);
            db = QSqlDatabase();
        }
    }
    // The same send on the filled file and on the new one, in turn.
    const QString fresh = Template(0), filled = Template(history);
    for (const int n : sizes) {
        const QStringList numbers = Numbers(n);
        QSqlDatabase db;
        TMmsSendSummary sum;
        const TPairMs t = Interleave(
            runs,
            [&](bool onFilled) {
                db = QSqlDatabase();
                db = CopyOf(onFilled ? filled : fresh, onFilled);
                Sim().Reset();
            },
            [&] { sum = Send(db, numbers); }, [&] { sum = Send(db, numbers); },
            [&](bool onFilled) {
                CheckSent(db, sum, numbers,
                          QStringLiteral("send of %1 numbers on the %2 file").arg(n).arg(onFilled ? "filled" : "new"));
            });
        PrintPair("send on the filled / the new file",
                  QStringLiteral("%1 numbers, %2 earlier rows").arg(n).arg(history), t, 1.2);
        db = QSqlDatabase();
    }
    CloseDatabase(Conn);
    CloseDatabase(Conn + QStringLiteral("Filled"));
}

QString NumberFile(int n)
{
    const QString path = Home().file(QStringLiteral("tels%1.txt").arg(n));
    if (!QFile::exists(path)) {
        QByteArray data;
        for (const QString& s : Numbers(n))
            data += s.toLatin1() + ",客户\r\n";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    return path;
}

void ListTable(int runs)
{
    for (const int n : Sizes({2000, 10000, 100000})) {
        QStringList list = Numbers(n);
        list += list.mid(0, n / 100);
        int sink = 0;
        qint64 kept = 0;
        PrintPair("number filter / check and set", QStringLiteral("%1 entries").arg(list.size()),
                  Interleave(
                      runs * 3, nullptr, [&] { kept = SiftTelList(list).size(); },
                      [&] {
                          QSet<QString> seen;
                          QStringList out;
                          for (const QString& e : list)
                              if (Zimbrel::IsMobilePhone(e) && !seen.contains(e)) {
                                  seen.insert(e);
                                  out << e;
                              }
                          sink += int((out.isEmpty() ? list : out).size());
                      },
                      [&](bool measured) {
                          if (measured)
                              BenchExpectCount(kept, n, QStringLiteral("numbers the filter kept of %1").arg(list.size()));
                      }));
        const QString path = NumberFile(n);
        // Broken: the import is handed a file that is not there.
        const QString importPath = BreakPath() ? path + QStringLiteral(".gone") : path;
        qint64 read = 0;
        PrintPair("text import / parse, check and set", QStringLiteral("%1 lines").arg(n),
                  Interleave(
                      runs * 3, nullptr, [&] {
                          QStringList got;
                          ImportTelsFromText(importPath, got, nullptr);
                          read = got.size();
                      },
                      [&] {
                          QFile f(path);
                          f.open(QIODevice::ReadOnly);
                          const QString text = DecodeLocalText(f.readAll());
                          QSet<QString> seen;
                          QStringList out;
                          for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
                              const qsizetype comma = line.indexOf(QLatin1Char(','));
                              const QString n = line.left(comma < 0 ? line.size() : comma).trimmed().left(15).toString();
                              if (!n.isEmpty() && !seen.contains(n)) {
                                  seen.insert(n);
                                  if (MatchesImportPattern(n))
                                      out << n;
                              }
                          }
                          sink += int(out.size());
                      },
                      [&](bool measured) {
                          if (measured)
                              BenchExpectCount(read, n, QStringLiteral("numbers imported of %1 lines").arg(n));
                      }));
        if (sink == 42)
            std::printf(" ");
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = RunsArgument();
    SendTable(runs);
    ListTable(runs);
    return BenchExit();
}
