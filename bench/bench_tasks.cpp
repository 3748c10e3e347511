// (1) 200 screen-reminder tasks, daily over 365 days, through the finish step, beside a bare
// prepared insert loop of the same rows; (2) the start-up reminder checks over 100,000 contacts
// beside bare "like" queries of the same patterns; (3) the calendar's reload of those 73,200
// occurrences with the first paint of its week view, beside a bare select of the same columns.
#include "tasks/TaskFinish.h"
#include "mainwindow/Reminders.h"

#include "TempHome.h"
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

#include "BenchSupport.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {
const QString Conn = QStringLiteral("BenchTasksCon");
constexpr int Tasks = 200;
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
    SetTaskClock([] { return Now; });
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb(QStringLiteral("Finish.mdb"));
        TTaskHooks h;
        h.Db = db;
        h.Ask = [](const TMsgRecord&) { return int(mrOk); };
        h.Pump = [] {};
        state.ResumeTiming();
        for (int i = 0; i < Tasks; ++i) {
            TTaskDef d = Task(i);
            TTaskFinish f(h);
            if (f.Finish(d) != TFinishOutcome::Done)
                state.SkipWithError("finish failed");
        }
        state.PauseTiming();
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select count(*) from TTaskInfo")) || !q.next() || q.value(0).toInt() != Tasks * 366)
            state.SkipWithError("wrong row count");
        state.ResumeTiming();
    }
}

// The finish step's 73,200 rows written by a bare prepared insert loop.
void InsertTaskRows(QSqlDatabase db)
{
    QSqlQuery q(db);
    QStringList marks;
    for (int i = 0; i < 39; ++i)
        marks << QStringLiteral("?");
    Check(q.prepare(QStringLiteral(
              "insert into TTaskInfo(FTaskTitle,FTaskCon,FTaskComp,FtaskCompDate,FTaskType,FTaskExeType,"
              "FTaskBeDate,FTaskBeTime,FtaskEndDate,FSendFreq,FSendDayOnce,FSendOnecCount,FsendWeek,FSendMonth,"
              "FRevSmsCon,FRevSmsType,FRevSmsSQL,FRevSmsTxt,FRevSmsSQLData,FRevPhone,FRevTel,FRevPhoneDis,"
              "FRevTelDis,FWakeSkin,FWakeSkinQuTime,FWakeSms,FWakeSmsQuTime,FWakeSmsPhone,FTaskClear,FTaskStop,"
              "FTaskStopTime,FWakeDateTime,FRevPhoneCID,FRevTelCID,FSnedFreqDisp,FStart,FFinish,FOptions,"
              "FLabelColor) values(")
              + marks.join(QLatin1Char(',')) + QLatin1Char(')')),
          q);
    db.transaction();
    for (int i = 0; i < Tasks; ++i) {
        const TTaskDef d = Task(i);
        for (int k = 0; k <= 365; ++k) {
            const QDateTime t(QDate(2024, 1, 1).addDays(k), QTime(9, 30));
            const QVariantList v{d.Title, d.Description, false, t.date().toString(QStringLiteral("yyyy-MM-dd")),
                                 d.TaskType, d.ExecType, d.BeginDate, d.Time, d.EndDate, d.Repeat, d.N, i + 1,
                                 QString(), QString(), QString(), d.RecipientMode, QString(), QString(), QString(),
                                 QString(), QString(), QString(), QString(), true, 5, false, 30, QString(), false,
                                 0, 0, t.addSecs(-300).toString(QStringLiteral("yyyy-MM-dd HH:mm")), QString(),
                                 QString(), d.PeriodText, t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 t.addSecs(3000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 5, 0};
            for (int j = 0; j < v.size(); ++j)
                q.bindValue(j, v[j]);
            Check(q.exec(), q);
        }
    }
    db.commit();
}

void BM_BareTaskLoop(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QSqlDatabase db = FreshDb(QStringLiteral("Bare.mdb"));
        state.ResumeTiming();
        InsertTaskRows(db);
    }
}

// The calendar reads the main connection.
QSqlDatabase& CalendarDb()
{
    static QSqlDatabase db;
    if (db.isValid())
        return db;
    db = FreshBenchDb(Home().file(QStringLiteral("Calendar.mdb")), MainConName);
    InsertTaskRows(db);
    return db;
}

const QDate CalendarDay(2024, 6, 12);

void BM_CalendarWeek(benchmark::State& state)
{
    CalendarDb();
    SetTaskClock([] { return QDateTime(CalendarDay, QTime(10, 0)); });
    std::int64_t shown = 0;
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
        if (frame->Events().Count() != Tasks * 366)
            state.SkipWithError("wrong event count");
        frame.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(shown);
}

void BM_BareCalendarSelect(benchmark::State& state)
{
    QSqlDatabase db = CalendarDb();
    std::int64_t rows = 0;
    for (auto _ : state) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        Check(q.exec(QStringLiteral("select FTaskID,FTaskTitle,FStart,FFinish,FLabelColor,FTaskType,FTaskComp from TTaskInfo")), q);
        while (q.next())
            for (int c = 0; c < 7; ++c)
                rows += q.value(c).isValid();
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
    for (int i = 0; i < 100000; ++i) {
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
    QSqlDatabase db = ContactsDb();
    std::int64_t found = 0;
    for (auto _ : state) {
        TBirthdayRecipients b;
        found += ReadBirthdayRecipients(db, Today, b);
        found += ReadDefineWakes(db, Today).size();
    }
    benchmark::DoNotOptimize(found);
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

BENCHMARK(BM_FinishStep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareTaskLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StartupChecks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_BareLike)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CalendarWeek)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_BareCalendarSelect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Home();
    LoginState().CurrentUser = QStringLiteral("bench");
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* a, const char* b, const char* what, const char* bare = "loop", const char* goal = "1.5") {
        if (rep.ms.count(a) && rep.ms.count(b) && rep.ms[b] > 0)
            std::printf("%s: %.2f times the bare %s (goal %s or less)\n", what, rep.ms[a] / rep.ms[b], bare, goal);
    };
    ratio("BM_FinishStep/iterations:3/real_time", "BM_BareTaskLoop/iterations:3/real_time", "finish step, 73,200 rows");
    ratio("BM_StartupChecks/iterations:5/real_time", "BM_BareLike/iterations:5/real_time", "start-up checks, 100,000 contacts");
    ratio("BM_CalendarWeek/iterations:5/real_time", "BM_BareCalendarSelect/iterations:5/real_time",
          "calendar reload and week paint, 73,200 occurrences", "select", "2");
    const std::string week = "BM_CalendarWeek/iterations:5/real_time";
    if (rep.ms.count(week))
        std::printf("calendar reload and week paint: %.0f ms (goal under 1000 ms)\n", rep.ms[week]);
    const std::string checks = "BM_StartupChecks/iterations:5/real_time";
    if (rep.ms.count(checks))
        std::printf("start-up checks: %.0f ms (goal under 500 ms)\n", rep.ms[checks]);
    SetTaskClock({});
    return 0;
}
