// Address book with 100,000 contacts in 50 groups: time to show all contacts,
// one group, one A-Z letter and a search on all fields through the grid's
// model (keys plus the first screen of rows), against bare queries that read
// the same rows; plus the memory the model holds after scrolling everything.
#include "contacts/AddressQuery.h"
#include "contacts/ContactListModel.h"
#include "contacts/ContactsSql.h"
#include "core/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Contacts = 100000;
constexpr int Groups = 50;
constexpr int ScreenRows = 40;
const QString Conn = QStringLiteral("BenchMain");

QTemporaryDir* g_dir = nullptr;

QSqlDatabase Db() { return QSqlDatabase::database(Conn, false); }

void Build()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    g_dir = new QTemporaryDir;
    QSqlDatabase db = OpenDatabase(g_dir->filePath("Data.mdb"), Conn, false);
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
    for (int i = 1; i <= Contacts; ++i) {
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

const QList<TViewField>& View()
{
    static const QList<TViewField> v = {{"FName", "姓名"}, {"FSex", "性别"}, {"FMobilePhone1", "手机"},
                                        {"FCompany", "公司名称"}, {"FBusinessPhone1", "办公电话"}, {"FBirthday", "生日"}};
    return v;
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

// The grid: keys of the statement, then the first screen of cells.
void BM_Grid(benchmark::State& state)
{
    Build();
    const int which = int(state.range(0));
    TContactListModel model(Db());
    model.SetColumns(View());
    qint64 rows = 0;
    for (auto _ : state) {
        model.Open(Statement(which));
        for (int r = 0; r < std::min(ScreenRows, model.rowCount()); ++r)
            for (int c = 0; c < model.ViewColumnCount(); ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
        rows = model.rowCount();
    }
    state.SetLabel(Label(which));
    state.counters["rows"] = double(rows);
}

// The bare query of the same rows, every row read.
void BM_BareQuery(benchmark::State& state)
{
    Build();
    const int which = int(state.range(0));
    const TAddressStatement s = Statement(which);
    qint64 rows = 0;
    for (auto _ : state) {
        QSqlQuery q = RunSql(Db(), s.SelectAll(), s.binds);
        rows = 0;
        while (q.next()) {
            for (int c = 0; c < 8; ++c)
                benchmark::DoNotOptimize(q.value(c));
            ++rows;
        }
    }
    state.SetLabel(Label(which));
    state.counters["rows"] = double(rows);
}

long RssKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const auto parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// Memory after showing all contacts and scrolling to the end: keys plus a bounded page cache.
void BM_ScrollAllMemory(benchmark::State& state)
{
    Build();
    TContactListModel model(Db());
    model.SetColumns(View());
    long before = 0, after = 0;
    for (auto _ : state) {
        before = RssKb();
        model.Open(GroupStatement(0));
        for (int r = 0; r < model.rowCount(); r += ScreenRows)
            benchmark::DoNotOptimize(model.data(model.index(r, 0), Qt::DisplayRole));
        after = RssKb();
    }
    state.counters["ids"] = double(model.IdCount());
    state.counters["cached_rows"] = double(model.CachedPageCount() * TContactListModel::PageRows);
    state.counters["rss_growth_kb"] = double(after - before);
}

} // namespace

BENCHMARK(BM_Grid)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuery)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollAllMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
