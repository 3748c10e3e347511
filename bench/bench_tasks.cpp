// (1) 20 and 200 screen-reminder tasks, daily over 365 days (7,320 and 73,200 rows), through
// the finish step, beside the same rows written by the same statement in the same transactions
// (one per task) from values computed beforehand; (2) the start-up reminder checks over 100,000
// contacts beside bare "like" queries of the same patterns; (3) the calendar's reload of those
// occurrences with the first paint of its week view, beside a bare select of the same columns
// read through the SQLite C API as the calendar reads them; (4) the finish step of a daily task
// with reminder SMS to two numbers over a year (366 reminders through the gateway simulator) with
// 30,000 blacklisted contacts, beside the same step on the same contacts none of them blacklisted.
// Checked: the finish step wrote every occurrence, the checks found their contacts,
// the calendar shows every occurrence, and the step with the black list read it once and
// sent every reminder. BENCH_BREAK_PATH=1 gives the finish step a connection that refuses
// writes, the checks one that is not open, closes the calendar's connection before it
// reloads, and points the reminders at a gateway that is not there.
//
//     bench_tasks [--quick]
#include "tasks/TaskFinish.h"
#include "mainwindow/Reminders.h"

#include "GatewaySim.h"
#include "TempHome.h"
#include "core/BlackList.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/Scheduler.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchSupport.h"

#include <QSqlDriver>
#include <cstdio>
#include <set>
#include <string>
#include <map>
#include <stdexcept>

namespace {
const QString Conn = QStringLiteral("BenchTasksCon");
int Tasks = 200;
int FewTasks = 20;
int Contacts = 100000;
int Iterations = 3;
int CheckIterations = 5;
const QDateTime Now(QDate(2024, 1, 1), QTime(8, 0));

TempHome& Home()
{
    static TempHome home;
    return home;
}

QSqlDatabase FreshDb(const QString& name)
{
    return FreshBenchDb(Home().file(name), Conn);
}

TTaskDef Task(int i)
{
    TTaskDef d;
    d.Title = QStringLiteral("拜访客户") + QString::number(i);
    d.Description = QStringLiteral("带上合同");
    d.TaskType = ttScreen;
    d.ExecType = tetPeriodic;
    d.Repeat = trEveryNDays;
    d.N = 1;
    d.BeginDate = QStringLiteral("2024-01-01");
    d.EndDate = QStringLiteral("2024-12-31");
    d.Time = QStringLiteral("09:30");
    d.WakeSkin = true;
    d.PeriodText = QStringLiteral("有效期从2024-01-01到2024-12-31，每1天09:30执行。");
    return d;
}

void BM_FinishStep(benchmark::State& state)
{
    const int tasks = int(state.range(0));
    SetTaskClock([] { return Now; });
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb(QStringLiteral("Finish.mdb"));
        TTaskHooks h;
        // Broken: the step meets a database that refuses every write.
        h.Db = BreakPath() ? OpenDatabase(Home().file(QStringLiteral("Finish.mdb")), Conn + QStringLiteral("RO"), true)
                           : db;
        h.Ask = [](const TMsgRecord&) { return int(mrOk); };
        h.Pump = [] {};
        state.ResumeTiming();
        bool finished = true;
        for (int i = 0; i < tasks && finished; ++i) {
            TTaskDef d = Task(i);
            TTaskFinish f(h);
            finished = f.Finish(d) == TFinishOutcome::Done;
        }
        // A run told of its error takes no more timing calls: it ends here.
        if (!finished) {
            state.SkipWithError("finish failed");
            break;
        }
        state.PauseTiming();
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select count(*) from TTaskInfo")) || !q.next() || q.value(0).toInt() != tasks * 366) {
            state.SkipWithError("wrong row count");
            break;
        }
        state.ResumeTiming();
    }
}

// The columns that differ from row to row of a series, bound by name as the step binds them.
const QString RowColumns[] = {QStringLiteral(":P_FTaskComp"),     QStringLiteral(":P_FtaskCompDate"),
                              QStringLiteral(":P_FTaskClear"),    QStringLiteral(":P_FWakeDateTime"),
                              QStringLiteral(":P_FStart"),        QStringLiteral(":P_FFinish")};

// The rows of the finish step, every value computed beforehand: per task the 39 values
// of its first row, per row the six that change.
struct TTaskRows {
    QList<QVariantList> shared;
    QList<QList<QVariantList>> rows;
};

TTaskRows PlanTaskRows(int tasks)
{
    TTaskRows out;
    for (int i = 0; i < tasks; ++i) {
        const TTaskDef d = Task(i);
        out.shared << QVariantList{d.Title, d.Description, false, QString(), d.TaskType, d.ExecType, d.BeginDate,
                                   d.Time, d.EndDate, d.Repeat, d.N, i + 1, QString(), QString(), QString(),
                                   d.RecipientMode, QString(), QString(), QString(), QString(), QString(), QString(),
                                   QString(), true, 5, false, 30, QString(), false, 0, 0, QString(), QString(),
                                   QString(), d.PeriodText, QString(), QString(), 5, 0};
        QList<QVariantList> rows;
        for (int k = 0; k <= 365; ++k) {
            const QDateTime t(QDate(2024, 1, 1).addDays(k), QTime(9, 30));
            rows << QVariantList{false, t.date().toString(QStringLiteral("yyyy-MM-dd")), false,
                                 t.addSecs(-300).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                 t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 t.addSecs(3000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
        }
        out.rows << rows;
    }
    return out;
}

// The finish step's statement, transactions and binding, without the step.
void InsertTaskRows(QSqlDatabase db, const TTaskRows& plan)
{
    const QString sql = TaskInfoInsertSql();
    for (int i = 0; i < plan.shared.size(); ++i) {
        db.transaction();
        QSqlQuery q(db);
        Check(q.prepare(sql), q);
        const QVariantList& v = plan.shared[i];
        for (int j = 0; j < v.size(); ++j)
            q.bindValue(j, v[j]);
        for (const QVariantList& row : plan.rows[i]) {
            for (int j = 0; j < 6; ++j)
                q.bindValue(RowColumns[j], row[j]);
            Check(q.exec(), q);
        }
        db.commit();
    }
}

void BM_BareTaskLoop(benchmark::State& state)
{
    const TTaskRows plan = PlanTaskRows(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb(QStringLiteral("Bare.mdb"));
        state.ResumeTiming();
        InsertTaskRows(db, plan);
    }
}

// The calendar reads the main connection: it is opened on the file of the size asked for,
// each file filled once.
int g_calendarOpen = -1;  // the size the calendar's connection is open on

QSqlDatabase CalendarDb(int tasks)
{
    static std::set<int> built;
    int& open = g_calendarOpen;
    const QString file = Home().file(QStringLiteral("Calendar%1.mdb").arg(tasks));
    if (!built.count(tasks)) {
        FreshBenchDb(file, MainConName);
        InsertTaskRows(QSqlDatabase::database(MainConName), PlanTaskRows(tasks));
        built.insert(tasks);
    } else if (open != tasks || !QSqlDatabase::database(MainConName, false).isOpen()) {
        CloseDatabase(MainConName);
        OpenDatabase(file, MainConName, false);
    }
    open = tasks;
    return QSqlDatabase::database(MainConName);
}

const QDate CalendarDay(2024, 6, 12);

void BM_CalendarWeek(benchmark::State& state)
{
    const int tasks = int(state.range(0));
    CalendarDb(tasks);
    SetTaskClock([] { return QDateTime(CalendarDay, QTime(10, 0)); });
    std::int64_t shown = 0;
    // Broken: the calendar's connection is closed under it.
    if (BreakPath()) {
        CloseDatabase(MainConName);
        g_calendarOpen = -1;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto frame = std::make_unique<Tfram_Scheduler>();
        frame->resize(1200, 800);
        frame->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        frame->AddEvent();
        frame->ShowWeekView(CalendarDay);
        const QPixmap painted = frame->cxScheduler1->viewport()->grab();
        state.PauseTiming();
        shown += frame->Events().Count() + painted.width();
        if (frame->Events().Count() != tasks * 366) {
            state.SkipWithError("wrong event count");
            break;
        }
        frame.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(shown);
}

// The same columns of every row through the C API, as the calendar reads them:
// integers as integers, the caption as text, the times as their bytes.
void BM_BareCalendarSelect(benchmark::State& state)
{
    QSqlDatabase db = CalendarDb(int(state.range(0)));
    const QVariant h = db.driver()->handle();
    sqlite3* con = *static_cast<sqlite3* const*>(h.constData());
    std::int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(con, "select FTaskID,FTaskTitle,FStart,FFinish,FLabelColor,FTaskType,FTaskComp from TTaskInfo",
                               -1, &st, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(con));
            break;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            rows += sqlite3_column_int64(st, 0);
            rows += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                      sqlite3_column_bytes(st, 1)).size();
            rows += sqlite3_column_bytes(st, 2) + sqlite3_column_bytes(st, 3);
            rows += sqlite3_column_int64(st, 4) + sqlite3_column_int(st, 5) + sqlite3_column_int64(st, 6);
        }
        sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(rows);
}

// 100,000 contacts with random dates, and five date-field rules.
QSqlDatabase& ContactsDb()
{
    static QSqlDatabase db;
    if (db.isValid())
        return db;
    db = FreshDb(QStringLiteral("Contacts.mdb"));
    QSqlQuery q(db);
    Check(q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FBirthday,FCreateDate,FDateUserDef1) "
                                   "values(?,?,?,?,?)")),
          q);
    QRandomGenerator rnd(42);
    auto date = [&] {
        return QDate(1950, 1, 1).addDays(rnd.bounded(27000)).toString(QStringLiteral("yyyy-MM-dd"));
    };
    db.transaction();
    for (int i = 0; i < Contacts; ++i) {
        q.bindValue(0, QStringLiteral("客户") + QString::number(i));
        q.bindValue(1, QStringLiteral("13") + QString::number(i).rightJustified(9, QLatin1Char('0')));
        q.bindValue(2, date());
        q.bindValue(3, date());
        q.bindValue(4, date());
        Check(q.exec(), q);
    }
    QSqlQuery r(db);
    Check(r.prepare(QStringLiteral("insert into TDefineWake(FFieldName,FDispName,FWakeCon,FIsNoYear,FIsNoMonth,FIsDispSms) "
                                   "values(?,?,?,?,?,1)")),
          r);
    const struct {
        const char* field;
        bool noYear, noMonth;
    } rules[] = {{"FCreateDate", true, true},
                 {"FCreateDate", true, false},
                 {"FDateUserDef1", false, true},
                 {"FDateUserDef1", false, false},
                 {"FBirthday", true, false}};
    for (const auto& rule : rules) {
        r.bindValue(0, QString::fromLatin1(rule.field));
        r.bindValue(1, QStringLiteral("提醒"));
        r.bindValue(2, QStringLiteral("今天有客户到期"));
        r.bindValue(3, rule.noYear);
        r.bindValue(4, rule.noMonth);
        Check(r.exec(), r);
    }
    db.commit();
    return db;
}

const QDate Today(2024, 6, 15);

void BM_StartupChecks(benchmark::State& state)
{
    // Broken: the checks read through a connection that is not open.
    QSqlDatabase db = BreakPath() ? QSqlDatabase() : ContactsDb();
    for (auto _ : state) {
        std::int64_t birthdays = 0, wakes = 0;
        BenchRun(QStringLiteral("start-up checks"), [&] {
            TBirthdayRecipients b;
            birthdays = ReadBirthdayRecipients(db, Today, b);
            wakes = ReadDefineWakes(db, Today).size();
        });
        if (birthdays == 0 || wakes == 0) {
            state.SkipWithError("the start-up checks found no contact");
            break;
        }
    }
}

void BM_BareLike(benchmark::State& state)
{
    QSqlDatabase db = ContactsDb();
    const QStringList sql = {
        QStringLiteral("select distinct FMobilePhone1,FName,FCID from TCustomer where FMobilePhone1<>'' and FBirthday like ?"),
        QStringLiteral("select FMobilePhone1,FName,FCID from TCustomer where FCreateDate like ?"),
        QStringLiteral("select FMobilePhone1,FName,FCID from TCustomer where FCreateDate like ?"),
        QStringLiteral("select FMobilePhone1,FName,FCID from TCustomer where FDateUserDef1 like ?"),
        QStringLiteral("select FMobilePhone1,FName,FCID from TCustomer where FDateUserDef1 like ?"),
        QStringLiteral("select FMobilePhone1,FName,FCID from TCustomer where FBirthday like ?"),
    };
    const QStringList patterns = {QStringLiteral("%06-15"), QStringLiteral("%15"), QStringLiteral("%06-15"),
                                  QStringLiteral("2024-%-15"), QStringLiteral("2024-06-15"), QStringLiteral("%06-15")};
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < sql.size(); ++i) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            Check(q.prepare(sql[i]), q);
            q.bindValue(0, patterns[i]);
            Check(q.exec(), q);
            while (q.next())
                rows += q.value(0).toString().size() + q.value(1).toString().size() + q.value(2).toInt();
        }
    }
    benchmark::DoNotOptimize(rows);
}

// 30,000 contacts (3,000 when quick), blacklisted or not, in a fresh file.
int BlackListContacts = 30000;
QSqlDatabase ContactsForBlackList(bool blacklisted)
{
    QSqlDatabase db = FreshDb(QStringLiteral("BlackList.mdb"));
    QSqlQuery q(db);
    Check(q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FState) values(?,?,?)")), q);
    db.transaction();
    for (int i = 0; i < BlackListContacts; ++i) {
        q.bindValue(0, QStringLiteral("客户") + QString::number(i));
        q.bindValue(1, QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0')));
        q.bindValue(2, blacklisted);
        Check(q.exec(), q);
    }
    db.commit();
    return db;
}

// The finish step with and without a black list: the same 366 reminders, the list read once.
bool BlackListTable(int runs)
{
    GatewaySim sim({QStringLiteral("--account"), QStringLiteral("name=bench,password=pw,balance=2000000000")});
    TSms_API api;
    // Broken: the reminders go to a gateway that is not there.
    BenchAccountApi(api, BreakPath() ? QStringLiteral("127.0.0.1:9") : sim.HostPort());
    LoginState().SmsSize = 70;
    LoginState().SmsSizeT = 58;
    SetTaskClock([] { return Now; });
    QSqlDatabase db;
    bool ok = true;
    int reads = 0;
    auto step = [&] {
        TTaskHooks h;
        h.Db = db;
        h.Api = &api;
        h.Ask = [](const TMsgRecord&) { return int(mrOk); };
        h.AddLog = [](const QString&, const QString&) {};
        h.Pump = [] {};
        h.BlackList = [&] {
            ++reads;
            return TBlackList::Read(db);
        };
        TTaskDef d = Task(0);
        d.WakeSms = true;
        d.WakeSmsLead = 30;
        d.WakeSmsPhones = QStringLiteral("13800000001,13800000002");
        TTaskFinish f(h);
        reads = 0;
        const bool done = f.Finish(d) == TFinishOutcome::Done;
        QSqlQuery q(db);
        ok = ok && done && reads == 1 && f.SentOk == 2 * 366 && int(sim.Sent().size()) == 366
             && q.exec(QStringLiteral("select count(*) from TSendSmsList where FFolderId=2")) && q.next()
             && q.value(0).toInt() == 366;
    };
    const TPairMs t = Interleave(
        runs,
        [&](bool measured) {
            db = QSqlDatabase();
            db = ContactsForBlackList(measured);
            sim.Reset();
        },
        step, step);
    PrintPair(ok ? "finish step, black list / none" : "finish step FAILED, black list / none",
              QStringLiteral("366 reminders, %1 listed").arg(BlackListContacts), t, 1.1);
    db = QSqlDatabase();
    CloseDatabase(Conn);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Home();
    LoginState().CurrentUser = QStringLiteral("bench");
    benchmark::Initialize(&argc, argv);
    if (QuickRun()) {
        Tasks = 5;
        FewTasks = 2;
        Contacts = 3000;
        BlackListContacts = 3000;
        Iterations = CheckIterations = 1;
    }
    benchmark::RegisterBenchmark("BM_FinishStep", BM_FinishStep)
        ->Arg(FewTasks)->Arg(Tasks)->Unit(benchmark::kMillisecond)->Iterations(Iterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareTaskLoop", BM_BareTaskLoop)
        ->Arg(FewTasks)->Arg(Tasks)->Unit(benchmark::kMillisecond)->Iterations(Iterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_StartupChecks", BM_StartupChecks)
        ->Unit(benchmark::kMillisecond)->Iterations(CheckIterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareLike", BM_BareLike)
        ->Unit(benchmark::kMillisecond)->Iterations(CheckIterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CalendarWeek", BM_CalendarWeek)
        ->Arg(FewTasks)->Arg(Tasks)->Unit(benchmark::kMillisecond)->Iterations(CheckIterations)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareCalendarSelect", BM_BareCalendarSelect)
        ->Arg(FewTasks)->Arg(Tasks)->Unit(benchmark::kMillisecond)->Iterations(CheckIterations)->UseRealTime();
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* a, const char* b, const char* what, const char* bare = "loop", const char* goal = "1.5") {
        if (rep.ms.count(a) && rep.ms.count(b) && rep.ms[b] > 0)
            std::printf("%s: %.2f times the bare %s (goal %s or less)\n", what, rep.ms[a] / rep.ms[b], bare, goal);
    };
    const std::string its = "/iterations:" + std::to_string(Iterations) + "/real_time";
    const std::string checkIts = "/iterations:" + std::to_string(CheckIterations) + "/real_time";
    for (int n : {FewTasks, Tasks}) {
        const std::string a = "/" + std::to_string(n);
        const std::string rows = std::to_string(n * 366);
        ratio(("BM_FinishStep" + a + its).c_str(), ("BM_BareTaskLoop" + a + its).c_str(),
              ("finish step, " + rows + " rows").c_str());
        const std::string finish = "BM_FinishStep" + a + its;
        if (rep.ms.count(finish))
            std::printf("finish step, %s rows: %.0f ms (goal under 1000 ms at 73200)\n", rows.c_str(), rep.ms[finish]);
        ratio(("BM_CalendarWeek" + a + checkIts).c_str(), ("BM_BareCalendarSelect" + a + checkIts).c_str(),
              ("calendar reload and week paint, " + rows + " occurrences").c_str(), "select", "2");
        const std::string week = "BM_CalendarWeek" + a + checkIts;
        if (rep.ms.count(week))
            std::printf("calendar reload and week paint, %s occurrences: %.0f ms (goal under 1000 ms)\n", rows.c_str(),
                        rep.ms[week]);
    }
    const std::string checks = "BM_StartupChecks" + checkIts;
    ratio(checks.c_str(), ("BM_BareLike" + checkIts).c_str(),
          ("start-up checks, " + std::to_string(Contacts) + " contacts").c_str());
    if (rep.ms.count(checks))
        std::printf("start-up checks: %.0f ms (goal under 500 ms)\n", rep.ms[checks]);
    // Each step waits on the gateway's replies, whose time varies from run to run: five
    // runs a side keep the median steady.
    const bool blackListOk = BlackListTable(RunsArgument(5));
    BenchExpect(blackListOk, QStringLiteral("the finish step with a black list read it once and sent every reminder"));
    SetTaskClock({});
    return BenchExit();
}
