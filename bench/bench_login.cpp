// From a finished login to an idle main window (built, shown, its panes filled,
// its counters read) on an empty database and on two filled ones ten times apart
// (30,000 contacts and 100,000 sent messages; 300,000 and 1,000,000), each start
// in a fresh process of its own, so nothing is warm but the file cache. Beside
// it, the folder counters against bare counts of the same rows along the same
// indexes on the same file, in turn (goal: within 2 times; the window under
// 1000 ms and within 1.5 times the empty database's).
// Checked: every start showed the main window with the outbox count of its file, and
// the counters count the outbox's rows. BENCH_BREAK_PATH=1 starts the window on a data
// folder without its database file and gives the counters a connection that is not open.
//
//     bench_login [--runs=N] [--big-only] [--keep=DIR] [--quick]   (--keep: only build the big data folder in DIR)
#include "BenchSupport.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "core/ui/Basic.h"
#include "core/ui/CoreDialogs.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/WebFrame.h"
#include "mainwindow/MainLogic.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/MainInstall.h"

#include "mainwindow/MainState.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct TSize {
    const char* name;
    int contacts;
    int messages;
};

void Run(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(sql));
        std::exit(2);
    }
}

// Contacts in 50 groups; sent messages of one number each, with a few thousand in
// the outbox (half of them handed over, outcome unknown), drafts, trash and failed;
// and received messages, a tenth unread.
void Fill(QSqlDatabase db, const TSize& s)
{
    db.transaction();
    for (int g = 1; g <= 50; ++g)
        ExecSql(db, QStringLiteral("insert into TCustomerGroupType(FName,FParentID) values(:a1,0)"),
                {QStringLiteral("组%1").arg(g)});
    QSqlQuery c(db), gi(db);
    c.prepare(QStringLiteral("insert into TCustomer(FName,FFistAlphabet,FMobilePhone1,FState) values(?,?,?,?)"));
    gi.prepare(QStringLiteral("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(?,?)"));
    for (int i = 1; i <= s.contacts; ++i) {
        c.bindValue(0, QStringLiteral("客户%1").arg(i));
        c.bindValue(1, QStringLiteral("KH"));
        c.bindValue(2, QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0')));
        c.bindValue(3, i % 1000 == 0);
        c.exec();
        gi.bindValue(0, i);
        gi.bindValue(1, i % 50 + 1);
        gi.exec();
    }
    QSqlQuery m(db), p(db), r(db);
    m.prepare(QStringLiteral("insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,"
                             "FSequenceId,FMobListCount,FSendState) values(?,'SC','短信内容','2026-12-15 10:00:00',"
                             "'短信','','1',0,?)"));
    p.prepare(QStringLiteral("insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone,FFolderId) "
                             "values(?,0,'',?,?)"));
    for (int i = 1; i <= s.messages; ++i) {
        const int k = i % 100;
        const int folder = k == 0 ? 1 : k == 1 ? 3 : k == 2 ? 4 : k < 6 ? 5 : 2;
        m.bindValue(0, folder);
        m.bindValue(1, folder == 1 && i % 200 == 0 ? 1 : 0);
        m.exec();
        p.bindValue(0, i);
        p.bindValue(1, QStringLiteral("13%1").arg(i % 1000000000, 9, 10, QLatin1Char('0')));
        p.bindValue(2, folder);
        p.exec();
    }
    r.prepare(QStringLiteral("insert into TRecSmsList(FMobilephone,FSmsText,FRecTime,FIsRead) values(?,'回复','2026-12-15 10:00:00',?)"));
    for (int i = 0; i < s.messages / 100; ++i) {
        r.bindValue(0, QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0')));
        r.bindValue(1, i % 10 != 0);
        r.exec();
    }
    db.commit();
}

// One start in this process: the window from its creation to the first idle moment.
int Child()
{
    SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    SetWebFetcher([](const QUrl&) { return TWebReply{}; });
    InstallUiSeams();
    InstallCoreDialogs();
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    DM = new TDM();
    LoginState().CurrentUser = QStringLiteral("bench");
    LoginState().Balance = 100000;
    LoginState().SmsSize = 70;
    LoginState().LongSmsSize = 191;
    QElapsedTimer t;
    t.start();
    auto* main = new Tfrm_Main;
    InstallMainWindowParts(main);
    main->show();
    QEventLoop idle;
    QTimer::singleShot(0, &idle, &QEventLoop::quit);
    idle.exec();
    const qint64 ms = t.elapsed();
    std::printf("WINDOW_MS %lld OUTBOX %d\n", (long long)ms, int(MainState().OutboxCount));
    std::fflush(stdout);
    // The exit's compaction is not part of a start.
    std::_Exit(0);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The outbox rows waiting to be sent, by a bare count; what the window must show.
qint64 WaitingOutbox(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select count(*) from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId=p.FSmsId "
                                 "where l.FFolderId=1 and l.FSendState=0")) &&
                   q.next()
               ? q.value(0).toLongLong()
               : -1;
}

// Median window time of runs fresh processes over the data folder, each checked for the
// outbox count it showed.
double WindowMs(const QString& home, int runs, qint64 outbox)
{
    std::vector<double> v;
    // Broken: the start finds a data folder without its database file.
    QString at = home;
    if (BreakPath()) {
        at = home + QStringLiteral("broken/");
        QDir().mkpath(at + QStringLiteral("Desktop"));
        QDir().mkpath(at + QStringLiteral("run"));
    }
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEMRA_HOME"), at);
        env.insert(QStringLiteral("VEMRA_RUNTIME_DIR"), at + QStringLiteral("run"));
        env.insert(QStringLiteral("VEMRA_HOSTS"), QStringLiteral("127.0.0.1:9"));
        env.insert(QStringLiteral("VEMRA_DESKTOP_DIR"), at + QStringLiteral("Desktop"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--login-child")});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            continue;
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const int shown = out.indexOf(QStringLiteral("WINDOW_MS "));
        const int counted = out.indexOf(QStringLiteral(" OUTBOX "));
        if (shown >= 0 && counted >= 0) {
            v.push_back(out.mid(shown + 10).section(QLatin1Char(' '), 0, 0).toDouble());
            BenchExpectCount(out.mid(counted + 8).section(QLatin1Char('\n'), 0, 0).trimmed().toLongLong(), outbox,
                             QStringLiteral("outbox count the window showed"));
        } else {
            BenchExpect(false, QStringLiteral("start of the window: ") + QString::fromUtf8(p.readAllStandardError()));
        }
    }
    return Median(v);
}

// The counters against bare counts of the same rows along the same indexes, in turn.
void Counters(QSqlDatabase db, const TSize& s)
{
    int sink = 0;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    qint64 outbox = -1;
    QSqlQuery bare(db);
    const qint64 expected = bare.exec(QStringLiteral("select count(*) from TSendSmsPhoneList p join TSendSmsList l on "
                                                     "l.FSSLId=p.FSmsId where l.FFolderId=1")) &&
                                    bare.next()
                                ? bare.value(0).toLongLong()
                                : -2;
    // Broken: the counters read through a connection that is not open.
    const QSqlDatabase counted = BreakPath() ? QSqlDatabase() : db;
    const TPairMs t = Interleave(
        QuickRun() ? 1 : 9, nullptr,
        [&] {
            outbox = -1;
            BenchRun(QStringLiteral("folder counters"), [&] { outbox = ReadFolderCounts(counted).Rows[1]; });
        },
        [&] {
            q.exec(QStringLiteral("select count(*) from TRecSmsList where FIsRead=0"));
            q.next();
            sink += q.value(0).toInt();
            q.exec(QStringLiteral("select FFolderId,count(*) from TSendSmsPhoneList where FFolderId in (1,3,4,5) "
                                  "group by FFolderId"));
            while (q.next())
                sink += q.value(1).toInt();
            q.exec(QStringLiteral("select count(*) from TSendSmsList cross join TSendSmsPhoneList on "
                                  "TSendSmsPhoneList.FSmsId=TSendSmsList.FSSLId where TSendSmsList.FFolderId=1 and "
                                  "TSendSmsList.FSendState=1"));
            q.next();
            sink += q.value(0).toInt();
        },
        [&](bool measured) {
            if (measured)
                BenchExpectCount(outbox, expected, QStringLiteral("outbox rows the counters counted"));
        });
    benchmark::DoNotOptimize(sink);
    PrintPair("folder counters / bare counts", QString::fromUtf8(s.name), t, 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--login-child")))
        return Child();
    int runs = QuickRun() ? 1 : 3;
    for (const QString& a : args)
        if (a.startsWith(QStringLiteral("--runs=")))
            runs = std::max(1, a.mid(7).toInt());
    QString keep;
    for (const QString& a : args)
        if (a.startsWith(QStringLiteral("--keep=")))
            keep = a.mid(7) + QLatin1Char('/');
    const bool bigOnly = args.contains(QStringLiteral("--big-only")) || !keep.isEmpty();
    std::vector<TSize> sizes;
    if (QuickRun()) {
        sizes.push_back({"empty", 0, 0});
        sizes.push_back({"300 contacts, 2,000 messages", 300, 2000});
    } else {
        if (!bigOnly) {
            sizes.push_back({"empty", 0, 0});
            sizes.push_back({"30,000 contacts, 100,000 messages", 30000, 100000});
        }
        sizes.push_back({"300,000 contacts, 1,000,000 messages", 300000, 1000000});
    }
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    std::vector<QString> homes;
    std::vector<qint64> outboxes;
    for (const TSize& s : sizes) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        const QString home = keep.isEmpty() ? dirs.back()->path() + QLatin1Char('/') : keep;
        homes.push_back(home);
        QDir().mkpath(home + QStringLiteral("Desktop"));
        QDir().mkpath(home + QStringLiteral("run"));
        {
            QSqlDatabase db = OpenDatabase(home + QStringLiteral("Data.mdb"), QStringLiteral("BenchLogin"), false);
            EnsureMainSchema(db);
            QElapsedTimer t;
            t.start();
            if (s.contacts || s.messages)
                Fill(db, s);
            Run(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            std::fprintf(stderr, "%s: filled in %.1f s\n", s.name, t.elapsed() / 1000.0);
            if (s.messages)
                Counters(db, s);
            outboxes.push_back(WaitingOutbox(db));
        }
        CloseDatabase(QStringLiteral("BenchLogin"));
        if (!keep.isEmpty())
            return 0;
    }
    // The starts of every size in turn, so a change of the machine's load weighs on all.
    std::vector<std::vector<double>> ms(sizes.size());
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < sizes.size(); ++k)
            ms[k].push_back(WindowMs(homes[k], 1, outboxes[k]));
    const double empty = sizes.front().contacts ? 0 : Median(ms.front());
    for (size_t k = 0; k < sizes.size(); ++k) {
        const TSize& s = sizes[k];
        const double m = Median(ms[k]);
        std::printf("%s: login to an idle main window %.0f ms (median of %d starts%s; goal under 1000 ms)\n", s.name,
                    m, runs,
                    empty > 0 && s.contacts ? qPrintable(QStringLiteral(", %1 times the empty database (goal 1.5 or less)")
                                                             .arg(m / empty, 0, 'f', 2))
                                            : "");
    }
    std::fflush(stdout);
    return BenchExit();
}
