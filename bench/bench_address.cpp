// Address book with 30,000 and 300,000 contacts in 50 groups: time until a painted
// grid shows the first screen of all contacts, one group, one A-Z letter and a
// search on all fields, through the grid's model (every key of the statement,
// then the cells of the screen). Baseline, the same work by plain code: the same
// statement's keys read in a bare SQLite loop, then the screen's rows selected by
// those keys into a plain table model painted by the same view. The two run in
// turn, best of seven each. The memory of each, after the first screen and after
// scrolling to the end, is measured at the larger size in a fresh process of its
// own. Ratios are grid / baseline.
// Checked: the grid holds every key the statement selects (and the statement selects
// some). BENCH_BREAK_PATH=1 gives the grid's model a connection that is not open.
//
//     bench_address [--contacts=N,M] [--quick]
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
#include <QSqlDriver>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

QList<int> g_sizes;
int g_contacts = 0;
constexpr int Groups = 50;
const QString Conn = QStringLiteral("BenchMain");

QSqlDatabase Db() { return QSqlDatabase::database(Conn, false); }
// The grid's connection; broken, one that is not open.
QSqlDatabase GridDb() { return BreakPath() ? QSqlDatabase() : Db(); }

const QList<TViewField>& View()
{
    static const QList<TViewField> v = {{"FName", "姓名"}, {"FSex", "性别"}, {"FMobilePhone1", "手机"},
                                        {"FCompany", "公司名称"}, {"FBusinessPhone1", "办公电话"}, {"FBirthday", "生日"}};
    return v;
}

void Build(const QString& file)
{
    CloseDatabase(Conn);
    QSqlDatabase db = OpenDatabase(file, Conn, false);
    EnsureMainSchema(db);
    static const char* surnames[] = {"张", "李", "王", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    static const char* initials[] = {"Z", "L", "W", "Z", "L", "C", "Y", "H", "Z", "W"};
    TUserWrite tr(db);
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

// Every key of the statement by a bare SQLite loop, as the grid must know them all
// for its length and scroll bar.
QVector<qint64> BareIds(const TAddressStatement& s)
{
    QVector<qint64> ids;
    sqlite3* con = *static_cast<sqlite3* const*>(Db().driver()->handle().constData());
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = s.SelectIds().toUtf8();
    sqlite3_prepare_v2(con, sql.constData(), int(sql.size()), &st, nullptr);
    for (const auto& b : s.binds) {
        const int i = sqlite3_bind_parameter_index(st, b.first.toUtf8().constData());
        if (b.second.typeId() == QMetaType::Int) {
            sqlite3_bind_int64(st, i, b.second.toLongLong());
        } else {
            const QByteArray t = b.second.toString().toUtf8();
            sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
}

// Baseline: the statement's keys, then the screen's rows and columns by those keys.
void FillScreen(QStandardItemModel& m, QVector<qint64>& ids, const TAddressStatement& s, int rows)
{
    ids = BareIds(s);
    QStringList cols{"FCID"};
    for (const TViewField& f : View())
        cols << f.fieldName;
    QStringList marks;
    for (int r = 0; r < rows && r < ids.size(); ++r)
        marks << QString::number(ids[r]);
    m.clear();
    m.setColumnCount(int(cols.size()) - 1);
    if (marks.isEmpty())
        return;
    QSqlQuery q = RunSql(Db(), "select " + cols.join(',') + " from TCustomer where FCID in (" + marks.join(',') +
                                   ") order by FCID");
    while (q.next()) {
        QList<QStandardItem*> items;
        for (int c = 1; c < cols.size(); ++c)
            items << new QStandardItem(q.value(c).toString());
        m.appendRow(items);
    }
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

// One first screen of each, in turn, best of seven; wall and processor time (a
// loaded machine stretches the wall time).
std::pair<TTimes, TTimes> FirstScreenMs(int which)
{
    TTimes best[2];
    TContactListModel gm(GridDb());
    gm.SetColumns(View());
    QStandardItemModel bm;
    QVector<qint64> ids;
    auto gridView = MakeView();
    gridView->setModel(&gm);
    auto baseView = MakeView();
    baseView->setModel(&bm);
    const int screen = ScreenRows(*baseView);
    for (int i = 0; i < 7; ++i)
        for (const bool grid : {true, false}) {
            QElapsedTimer t;
            t.start();
            const double c0 = CpuMs();
            if (grid)
                BenchRun(QString::fromLatin1(Label(which)), [&] { gm.Open(Statement(which)); });
            else
                FillScreen(bm, ids, Statement(which), screen);
            Paint(grid ? *gridView : *baseView);
            TTimes& r = best[grid ? 0 : 1];
            r.wall = std::min(r.wall, t.nsecsElapsed() / 1e6);
            r.cpu = std::min(r.cpu, CpuMs() - c0);
        }
    BenchExpect(!ids.isEmpty(), QStringLiteral("%1 selects contacts").arg(Label(which)));
    BenchExpectCount(gm.rowCount(), ids.size(), QStringLiteral("rows of the grid for %1").arg(Label(which)));
    return {best[0], best[1]};
}

// In a fresh process: peak and current memory of one way of showing all
// contacts, after its first screen and after scrolling to the end.
int MemoryChild(const QString& file, bool grid)
{
    OpenDatabase(file, Conn, true);
    const long start = StatusKb("RssAnon:");
    const long startFile = StatusKb("RssFile:");
    const long startPeak = StatusKb("VmHWM:");
    TContactListModel gm(GridDb());
    QStandardItemModel bm;
    auto view = MakeView();
    view->show();
    if (grid) {
        gm.SetColumns(View());
        view->setModel(&gm);
        BenchRun(QStringLiteral("所有联系人"), [&] { gm.Open(GroupStatement(0)); });
        // Nothing measured of a grid that shows nothing.
        if (gm.rowCount() == 0) {
            BenchExpect(false, QStringLiteral("the grid of the memory run shows contacts"));
            return BenchExit();
        }
    } else {
        view->setModel(&bm);
        QVector<qint64> ids;
        FillScreen(bm, ids, GroupStatement(0), ScreenRows(*view));
        std::fprintf(stderr, "%lld keys\n", (long long)ids.size());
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
    BenchExpect(p.exitCode() == 0 && v.size() == 4,
                QStringLiteral("the memory of the %1 measured").arg(grid ? "grid" : "baseline"));
    if (v.size() == 4) {
        m.firstScreenKb = v[0].toLong();
        m.scrolledKb = v[1].toLong();
        m.peakKb = v[2].toLong();
        m.mappedKb = v[3].toLong();
    }
    return m;
}

void Report(const QString& file, bool memory)
{
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nFirst screen of a painted grid at %d contacts, best of 7 (load average %.1f on %d processors;\n"
                "goal under 100 ms of processor time):\n",
                g_contacts, load[0], QThread::idealThreadCount());
    std::printf("%-20s %9s %9s %9s %9s %7s %6s\n", "statement", "grid wall", "grid cpu", "base wall", "base cpu",
                "ratio", "goal");
    for (int which = 0; which < 4; ++which) {
        const auto [g, b] = FirstScreenMs(which);
        std::printf("%-20s %9.1f %9.1f %9.1f %9.1f %7.2f %6s\n", Label(which), g.wall, g.cpu, b.wall, b.cpu,
                    b.cpu > 0 ? g.cpu / b.cpu : 0.0, g.cpu < 100 ? "met" : "MISSED");
    }
    if (!memory)
        return;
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

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && (args[1] == "--memory-grid" || args[1] == "--memory-baseline"))
        return MemoryChild(args[2], args[1] == "--memory-grid");
    g_sizes = Sizes({2000, 30000, 300000});
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--contacts=")) {
            g_sizes.clear();
            for (const QByteArray& n : QByteArray(argv[i]).mid(11).split(','))
                g_sizes << n.toInt();
        }
    QTemporaryDir dir;
    for (int k = 0; k < g_sizes.size(); ++k) {
        g_contacts = g_sizes[k];
        const QString file = dir.filePath(QStringLiteral("Data%1.mdb").arg(g_contacts));
        Build(file);
        if (qEnvironmentVariableIsSet("BENCH_PRAGMA"))
            RunSql(Db(), qEnvironmentVariable("BENCH_PRAGMA"));
        std::printf("\ndatabase of %d contacts: %lld MB\n", g_contacts, QFileInfo(file).size() / 1000000);
        Report(file, k == g_sizes.size() - 1);
    }
    CloseDatabase(Conn);
    return BenchExit();
}
