// Store of bulk sends of 29,999 and 100,000 numbers against a plain loop doing the
// same work (the same row texts cut to their numbers, the same packages, the same
// rows in one transaction); and the send of the stored rows of 10,000 and 29,999
// numbers to the gateway simulator against plain statements doing the same: each
// package's row claimed, the same sendSms call, the row settled. Each pair runs in
// turn on fresh files, medians of three.
// Checked: the store wrote every row and number, the send reached the gateway with
// every number and moved every row to the sent folder. BENCH_BREAK_PATH=1 gives the
// store a connection that refuses writes and the send a gateway address where nothing
// answers.
//
//     bench_store [--runs=N] [--quick]
#include "messaging/SmsSend.h"

#include "GatewaySim.h"
#include "TempHome.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include "BenchSupport.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace {
const QString Conn = QStringLiteral("BenchCon");
const QString TwoPageText = QString(70, QChar(0x4E2D)) + QString(10, QChar(0x6587));

TempHome& Home()
{
    static TempHome home;
    return home;
}

QString Number(int i)
{
    return QStringLiteral("138") + QString::number(i).rightJustified(8, QLatin1Char('0'));
}

TComposeInput BulkInput(int n, const QString& text)
{
    TComposeInput in;
    in.Text = text;
    in.SaveNumberFile = false;
    in.Pages.SmsSize = 70;
    in.Pages.SmsSizeT = 58;
    in.MobileRows.reserve(n);
    for (int i = 0; i < n; ++i)
        in.MobileRows.append(TRecipientRow{Number(i) + QStringLiteral("    客户"), true, 0});
    return in;
}

QSqlDatabase FreshDb()
{
    return FreshBenchDb(Home().file(QStringLiteral("Bench.mdb")), Conn);
}

// The same work as the store, by a plain prepared loop: the same recipient row texts
// cut to their numbers, the same packages joined once, the same rows (for a big send
// the placeholder and the package's numbers kept beside it) in one transaction.
void BareLoop(QSqlDatabase db, const TComposeInput& in)
{
    QSqlQuery list(db), phone(db), kept(db);
    Check(list.prepare(QStringLiteral(
              "insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FRuleSign,"
              "FSequenceId,FIsDynamic,FDynSchTime,FSMSIDFrom,FMobListCount) values(?,?,?,?,?,?,?,?,?,?,?,?)")),
          list);
    Check(phone.prepare(QStringLiteral("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone,"
                                       "FFolderId) values(?,?,?,?,?)")),
          phone);
    Check(kept.prepare(QStringLiteral("insert into TSendSmsNumbers(FSmsId,FNumbers) values(?,?)")), kept);
    QStringList numbers;
    numbers.reserve(in.MobileRows.size());
    for (const TRecipientRow& r : in.MobileRows) {
        const QString t = r.Text.trimmed();
        const qsizetype blank = t.indexOf(QLatin1Char(' '));
        numbers << (blank < 0 ? t : t.left(blank));
    }
    const int n = int(numbers.size());
    QStringList joined;
    for (int p = 0; p < n; p += SmsPackageSize)
        joined << QStringList(numbers.mid(p, SmsPackageSize)).join(QLatin1Char(','));
    const QStringList pages{QString(70, QChar(0x4E2D)), QString(10, QChar(0x6587))};
    const bool big = n >= BigSendThreshold;
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    db.transaction();
    for (const QString& page : pages) {
        for (int p = 0; p < n; p += SmsPackageSize) {
            const int count = std::min(SmsPackageSize, n - p);
            const QVariantList v{1, QString(), page, now, QStringLiteral("短信"), QString(), 0,
                                 big ? QString::number(count) : QStringLiteral("1"), 0, QString(), 0, 0};
            for (int i = 0; i < v.size(); ++i)
                list.bindValue(i, v[i]);
            Check(list.exec(), list);
            const qint64 id = list.lastInsertId().toLongLong();
            phone.bindValue(0, id);
            phone.bindValue(1, 0);
            phone.bindValue(2, QString());
            phone.bindValue(4, 1);
            if (big) {
                phone.bindValue(3, QStringLiteral("0"));
                Check(phone.exec(), phone);
                kept.bindValue(0, id);
                kept.bindValue(1, joined.at(p / SmsPackageSize));
                Check(kept.exec(), kept);
            } else {
                for (int i = p; i < p + count; ++i) {
                    phone.bindValue(3, numbers.at(i));
                    Check(phone.exec(), phone);
                }
            }
        }
    }
    db.commit();
}

GatewaySim& Sim()
{
    static std::unique_ptr<GatewaySim> sim;
    if (!sim)
        sim = std::make_unique<GatewaySim>(
            QStringList{QStringLiteral("--account"), QStringLiteral("name=bench,password=pw,balance=2000000000")});
    return *sim;
}

void Api(TSms_API& api)
{
    BenchAccountApi(api, Sim().HostPort());
}

// The same work as the send of the stored rows, by plain prepared statements: per
// package its row claimed (committed), the same sendSms call, the row settled.
void BareSend(QSqlDatabase db, TSms_API& api, const QList<TStoredRow>& rows, const QString& batch)
{
    QSqlQuery claim(db), settle(db);
    Check(claim.prepare(QStringLiteral("update TSendSmsList set FSendState=1 where FSSLId=? and FFolderId=1 "
                                       "and (FSendState=0 or FSendState is null)")),
          claim);
    Check(settle.prepare(QStringLiteral("update TSendSmsList set FFolderId=?,FSendState=0 where FSSLId=?")), settle);
    const int count = int(rows.size());
    for (int k = 0; k < count; ++k) {
        claim.bindValue(0, rows[k].Id);
        Check(claim.exec(), claim);
        TSend_Re re;
        api.SendSms(rows[k].Text, rows[k].Numbers, re, 1, 0, batch, k + 1, count, QString(), QString());
        settle.bindValue(0, re.replyCode == 1 ? 2 : 5);
        settle.bindValue(1, rows[k].Id);
        Check(settle.exec(), settle);
    }
}

qint64 Count(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

void StoreTable(int runs)
{
    for (const int n : Sizes({2000, 29999, 100000})) {
        const TComposeInput in = BulkInput(n, TwoPageText);
        const int packages = (n + SmsPackageSize - 1) / SmsPackageSize;
        QSqlDatabase db;
        TStoreResult res;
        bool stored = false;
        const TPairMs t = Interleave(
            runs,
            [&](bool) {
                db = QSqlDatabase();
                db = FreshDb();
            },
            [&] {
                // Broken: the store meets a database that refuses every write.
                QSqlDatabase on =
                    BreakPath() ? OpenDatabase(Home().file(QStringLiteral("Bench.mdb")), Conn + QStringLiteral("RO"), true)
                                : db;
                // The recipient rows as the form hands them over; collecting them is part of the step.
                stored = StoreMessage(on, in, 1, QString(), TStoreUi{}, res);
            },
            [&] { BareLoop(db, in); },
            [&](bool measured) {
                if (!measured)
                    return;
                const QString what = QStringLiteral("store of %1 numbers").arg(n);
                BenchExpect(stored, what + QStringLiteral(": stored"));
                BenchExpectCount(res.ExpectedCount, 2 * n, what + QStringLiteral(": messages counted"));
                BenchExpectCount(Count(db, QStringLiteral("select count(*) from TSendSmsList where FFolderId=1")),
                                 2 * packages, what + QStringLiteral(": outbox rows"));
                // A big send keeps each package's numbers beside its placeholder row.
                BenchExpectCount(n >= BigSendThreshold
                                     ? Count(db, QStringLiteral("select sum(length(FNumbers)-length(replace(FNumbers,"
                                                                "',',''))+1) from TSendSmsNumbers"))
                                     : Count(db, QStringLiteral("select count(*) from TSendSmsPhoneList")),
                                 2 * n, what + QStringLiteral(": numbers kept"));
            });
        CloseDatabase(Conn + QStringLiteral("RO"));
        PrintPair("store / plain loop", QStringLiteral("%1 numbers").arg(n), t, 1.5);
    }
}

void SendTable(int runs)
{
    TSms_API api;
    Api(api);
    // Broken: the send's gateway address answers nothing.
    TSms_API nowhere;
    BenchAccountApi(nowhere, QStringLiteral("127.0.0.1:9"));
    for (const int n : Sizes({2000, 10000, 29999})) {
        const TComposeInput in = BulkInput(n, QString(60, QChar(0x4E2D)));
        std::unique_ptr<TSmsPipeline> p;
        QList<TStoredRow> rows;
        bool sent = false;
        const TPairMs t = Interleave(
            runs,
            [&](bool) {
                p.reset();
                Sim().Reset();
                TPipelineHooks h;
                h.Db = FreshDb();
                h.Api = BreakPath() ? &nowhere : &api;
                h.Ask = [](const TMsgRecord&) { return int(mrOk); };
                p = std::make_unique<TSmsPipeline>(h);
                p->BatchNum = QStringLiteral("20301231000000");
                BenchExpect(p->SendSmsStoreData(in, 1, QString()), QStringLiteral("the rows of the send stored"));
                rows = p->Stored().Mobile;
            },
            [&] { sent = p->SendSmss(); },
            [&] { BareSend(QSqlDatabase::database(Conn, false), api, rows, p->BatchNum); },
            [&](bool measured) {
                if (!measured)
                    return;
                const QString what = QStringLiteral("send of %1 numbers").arg(n);
                BenchExpect(sent, what + QStringLiteral(": ran to its end"));
                BenchExpectCount(p->LastSummary().Succeeded, n, what + QStringLiteral(": numbers the summary counted sent"));
                qint64 reached = 0;
                for (const QJsonValue& v : Sim().Sent())
                    reached += v.toObject()[QStringLiteral("mobiles")].toString().split(QLatin1Char(',')).size();
                BenchExpectCount(reached, n, what + QStringLiteral(": numbers that reached the gateway"));
                BenchExpectCount(Count(QSqlDatabase::database(Conn, false),
                                       QStringLiteral("select count(*) from TSendSmsList where FFolderId=2")),
                                 rows.size(), what + QStringLiteral(": rows in the sent folder"));
            });
        PrintPair("send / same calls and statements", QStringLiteral("%1 numbers, %2 packages").arg(n).arg(rows.size()),
                  t);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Home();
    LoginState().CurrentUser = QStringLiteral("bench");
    const int runs = RunsArgument();
    StoreTable(runs);
    SendTable(runs);
    CloseDatabase(Conn);
    return BenchExit();
}
