// Address book with 300,000 contacts in 50 groups: time until a painted grid
// shows the first screen of all contacts, one group, one A-Z letter and a
// search on all fields, through the grid's model (every key, then the cells of
// the screen), against the same statement read only as far as the screen into
// a plain table model painted by the same view. The memory of each, after the
// first screen and after scrolling to the end, is measured in a fresh process
// of its own. Ratios are grid / baseline.
//
//     bench_address [--contacts=N] [benchmark flags]
#include "BenchSupport.h"
#include "contacts/AddressQuery.h"
#include "contacts/ContactListModel.h"
#include "contacts/ContactsSql.h"
#include "core/Schema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

int g_contacts = 300000;
constexpr int Groups = 50;
const QString Conn = QStringLiteral("BenchMain");

QSqlDatabase Db() { return QSqlDatabase::database(Conn, false); }

const QList<TViewField>& View()
{
    static const QList<TViewField> v = {{"FName", "姓名"}, {"FSex", "性别"}, {"FMobilePhone1", "手机"},
                                        {"FCompany", "公司名称"}, {"FBusinessPhone1", "办公电话"}, {"FBirthday", "生日"}};
    return v;
}

void Build(const QString& file)
{
    QSqlDatabase db = OpenDatabase(file, Conn, false);
    EnsureMainSchema(db);
    static const char* surnames[] = {"张", "李", "王", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    static const char* initials[] = {"Z", "L", "W", "Z", "L", "C", "Y", "H", "Z", "W"};
    TTransaction tr(db);
    for (int g = 1; g <= Groups; ++g)
        RunSql(db, "insert into TCustomerGroupType(FName,FParentID) values(:a1,0)", {{":a1", QString("组%1").arg(g)}});
    QSqlQuery ins(db);
    ins.prepare("insert into TCustomer(FName,FFistAlphabet,FSex,FCompany,FMobilePhone1,FBirthday,FBusinessPhone1) "
                "values(:a1,:a2,:a3,:a4,:a5,:a6,:a7)");
    QSqlQuery mem(db);
    mem.prepare("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)");
    for (int i = 1; i <= g_contacts; ++i) {
        const int s = i % 10;
        ins.bindValue(":a1", QString::fromUtf8(surnames[s]) + QString::number(i));
        ins.bindValue(":a2", QString::fromUtf8(initials[s]));
        ins.bindValue(":a3", i % 2 ? QStringLiteral("男") : QStringLiteral("女"));
        ins.bindValue(":a4", QStringLiteral("公司%1").arg(i % 977));
        ins.bindValue(":a5", QStringLiteral("139%1").arg(i, 8, 10, QChar('0')));
        ins.bindValue(":a6", QStringLiteral("1980-01-01"));
        ins.bindValue(":a7", QStringLiteral("0371-%1").arg(i));
        ins.exec();
        mem.bindValue(":a1", i);
        mem.bindValue(":a2", i % Groups + 1);
        mem.exec();
    }
    tr.Commit();
}

TAddressStatement Statement(int which)
{
    switch (which) {
    case 0: return GroupStatement(0);
    case 1: return GroupStatement(17);
    case 2: return AlphaStatement("W");
    default: return SearchStatement(0, "公司12");
    }
}

const char* Label(int which)
{
    static const char* l[] = {"所有联系人", "one group", "letter W", "search all fields"};
    return l[which];
}

// The grid as the address book shows it: a table view of a fixed size, painted.
std::unique_ptr<QTableView> MakeView()
{
    auto v = std::make_unique<QTableView>();
    v->resize(1000, 700);
    v->verticalHeader()->setDefaultSectionSize(22);
    return v;
}

int ScreenRows(const QTableView& v) { return v.viewport()->height() / v.verticalHeader()->defaultSectionSize() + 1; }

void Paint(QTableView& v)
{
    v.viewport()->grab();  // paints every visible cell, reading it from the model
}

// Baseline: the same statement and columns in key order, read only as far as one screen.
void FillScreen(QStandardItemModel& m, const TAddressStatement& s, int rows)
{
    QStringList cols;
    for (const TViewField& f : View())
        cols << f.fieldName;
    QString sql = "select " + cols.join(',') + " from " + s.from;
    if (!s.where.isEmpty())
        sql += " where " + s.where;
    sql += " order by TCustomer.FCID";
    QSqlQuery q = RunSql(Db(), sql, s.binds);
    m.clear();
    m.setColumnCount(int(cols.size()));
    for (int r = 0; r < rows && q.next(); ++r) {
        QList<QStandardItem*> items;
        for (int c = 0; c < cols.size(); ++c)
            items << new QStandardItem(q.value(c).toString());
        m.appendRow(items);
    }
}

void BM_Grid(benchmark::State& state)
{
    const int which = int(state.range(0));
    TContactListModel model(Db());
    model.SetColumns(View());
    auto view = MakeView();
    view->setModel(&model);
    qint64 rows = 0;
    for (auto _ : state) {
        model.Open(Statement(which));
        Paint(*view);
        rows = model.rowCount();
    }
    state.SetLabel(Label(which));
    state.counters["rows"] = double(rows);
}

void BM_Baseline(benchmark::State& state)
{
    const int which = int(state.range(0));
    QStandardItemModel model;
    auto view = MakeView();
    view->setModel(&model);
    const int screen = ScreenRows(*view);
    for (auto _ : state) {
        FillScreen(model, Statement(which), screen);
        Paint(*view);
    }
    state.SetLabel(Label(which));
}

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct TTimes {
    double wall = 1e9, cpu = 1e9;
};

// One first screen, best of seven, wall and processor time (a loaded machine stretches the wall time).
TTimes FirstScreenMs(bool grid, int which)
{
    TTimes best;
    TContactListModel gm(Db());
    gm.SetColumns(View());
    QStandardItemModel bm;
    auto view = MakeView();
    if (grid)
        view->setModel(&gm);
    else
        view->setModel(&bm);
    const int screen = ScreenRows(*view);
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = CpuMs();
        if (grid)
            gm.Open(Statement(which));
        else
            FillScreen(bm, Statement(which), screen);
        Paint(*view);
        best.wall = std::min(best.wall, t.nsecsElapsed() / 1e6);
        best.cpu = std::min(best.cpu, CpuMs() - c0);
    }
    return best;
}

// In a fresh process: peak and current memory of one way of showing all
// contacts, after its first screen and after scrolling to the end.
int MemoryChild(const QString& file, bool grid)
{
    OpenDatabase(file, Conn, true);
    const long start = StatusKb("RssAnon:");
    const long startFile = StatusKb("RssFile:");
    const long startPeak = StatusKb("VmHWM:");
    TContactListModel gm(Db());
    QStandardItemModel bm;
    auto view = MakeView();
    view->show();
    if (grid) {
        gm.SetColumns(View());
        view->setModel(&gm);
        gm.Open(GroupStatement(0));
    } else {
        view->setModel(&bm);
        FillScreen(bm, GroupStatement(0), ScreenRows(*view));
    }
    Paint(*view);
    const long firstScreen = StatusKb("RssAnon:") - start;
    if (grid) {
        QScrollBar* bar = view->verticalScrollBar();
        for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->maximum() / 200)) {
            bar->setValue(v);
            Paint(*view);
        }
        bar->setValue(bar->maximum());
        Paint(*view);
    }
    const long scrolled = StatusKb("RssAnon:") - start;
    std::printf("%ld %ld %ld %ld\n", firstScreen, scrolled, StatusKb("VmHWM:") - startPeak,
                StatusKb("RssFile:") - startFile);
    return 0;
}

struct TMemory {
    long firstScreenKb = -1, scrolledKb = -1, peakKb = -1, mappedKb = -1;
};

TMemory MeasureMemory(const QString& file, bool grid)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments({grid ? "--memory-grid" : "--memory-baseline", file});
    p.start();
    p.waitForFinished(600000);
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    TMemory m;
    if (v.size() == 4) {
        m.firstScreenKb = v[0].toLong();
        m.scrolledKb = v[1].toLong();
        m.peakKb = v[2].toLong();
        m.mappedKb = v[3].toLong();
    }
    return m;
}

void Report(const QString& file)
{
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nFirst screen of a painted grid at %d contacts, best of 7 (load average %.1f on %d processors;\n"
                "goal under 100 ms of processor time):\n",
                g_contacts, load[0], QThread::idealThreadCount());
    std::printf("%-20s %9s %9s %9s %9s %7s %6s\n", "statement", "grid wall", "grid cpu", "base wall", "base cpu",
                "ratio", "goal");
    for (int which = 0; which < 4; ++which) {
        const TTimes g = FirstScreenMs(true, which);
        const TTimes b = FirstScreenMs(false, which);
        std::printf("%-20s %9.1f %9.1f %9.1f %9.1f %7.2f %6s\n", Label(which), g.wall, g.cpu, b.wall, b.cpu,
                    b.cpu > 0 ? g.cpu / b.cpu : 0.0, g.cpu < 100 ? "met" : "MISSED");
    }
    const TMemory gm = MeasureMemory(file, true);
    const TMemory bm = MeasureMemory(file, false);
    auto ratio = [](long a, long b) { return b > 0 ? double(a) / double(b) : 0.0; };
    std::printf("\nMemory of all contacts, each in a fresh process (KB above the process's start; private\n"
                "memory, and apart from it the database pages the grid reads through the file mapped in):\n");
    std::printf("%-22s %10s %10s %8s\n", "", "grid", "baseline", "ratio");
    std::printf("%-22s %10ld %10ld %8.2f\n", "after first screen", gm.firstScreenKb, bm.firstScreenKb,
                ratio(gm.firstScreenKb, bm.firstScreenKb));
    std::printf("%-22s %10ld %10s %8s\n", "after scrolling all", gm.scrolledKb, "-", "-");
    std::printf("%-22s %10ld %10ld %8.2f\n", "peak resident", gm.peakKb, bm.peakKb, ratio(gm.peakKb, bm.peakKb));
    std::printf("%-22s %10ld %10ld %8s\n", "file pages mapped", gm.mappedKb, bm.mappedKb, "-");
}

} // namespace

BENCHMARK(BM_Grid)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && (args[1] == "--memory-grid" || args[1] == "--memory-baseline"))
        return MemoryChild(args[2], args[1] == "--memory-grid");
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--contacts="))
            g_contacts = QByteArray(argv[i]).mid(11).toInt();
    QTemporaryDir dir;
    const QString file = dir.filePath("Data.mdb");
    Build(file);
    if (qEnvironmentVariableIsSet("BENCH_PRAGMA"))
        RunSql(Db(), qEnvironmentVariable("BENCH_PRAGMA"));
    std::printf("database %lld MB\n", QFileInfo(file).size() / 1000000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Report(file);
    benchmark::Shutdown();
    return 0;
}
