// Duplicate filter over 10,000 and 100,000 contacts in 20 groups against a bare
// baseline doing the same work on a fresh copy of the same file: the filter's
// automatic run (a tenth of the contacts in two-contact sets) against one windowed
// query listing the surplus ids and one delete transaction. The two run in turn,
// medians of three. The contact export has its own, bench_export.
// Checked: the filter deleted every surplus contact and no other. BENCH_BREAK_PATH=1
// opens the filter's copy read-only, so its deletes are refused.
//
//     bench_contact_tools [--quick]
#include "BenchSupport.h"
#include "contacts/ContactsSql.h"
#include "contacts/FilterCustomer.h"
#include "core/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

int Contacts = 100000;
constexpr int Groups = 20;
int Pairs = 10000;

void Fill(const QString& path)
{
    QSqlDatabase db = OpenDatabase(path, "BenchBuild", false);
    EnsureMainSchema(db);
    TUserWrite tr(db);
    for (int g = 1; g <= Groups; ++g)
        RunSql(db, "insert into TCustomerGroupType(FName,FParentID) values(:a1,0)", {{":a1", QString("组%1").arg(g)}});
    QSqlQuery ins(db);
    ins.prepare("insert into TCustomer(FName,FFistAlphabet,FSex,FCompany,FMobilePhone1,FBirthday,FLastModifyDate) "
                "values(:a1,'Z','男',:a2,:a3,'1980-01-01',:a4)");
    QSqlQuery mem(db);
    mem.prepare("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)");
    for (int i = 1; i <= Contacts; ++i) {
        // The first 2 * Pairs contacts come in pairs of the same name and number.
        const int key = i <= 2 * Pairs ? (i + 1) / 2 : i;
        ins.bindValue(":a1", QStringLiteral("张%1").arg(key));
        ins.bindValue(":a2", QStringLiteral("公司%1").arg(i % 977));
        ins.bindValue(":a3", QStringLiteral("139%1").arg(key, 8, 10, QChar('0')));
        ins.bindValue(":a4", QStringLiteral("2024-%1-01").arg(i % 12 + 1, 2, 10, QChar('0')));
        ins.exec();
        mem.bindValue(":a1", i);
        mem.bindValue(":a2", i % Groups + 1);
        mem.exec();
    }
    tr.Commit();
}

// Built and closed, so the copies below are whole files.
void Build(const QString& path)
{
    Fill(path);
    CloseDatabase("BenchBuild");
}

QSqlDatabase Copy(const QString& from, const QString& to, const QString& conn, bool readOnly = false)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(to + suffix);
    if (!QFile::copy(from, to))
        std::printf("cannot copy %s\n", qPrintable(to));
    if (QFile::exists(from + "-wal"))
        std::printf("%s has a wal file\n", qPrintable(from));
    return OpenDatabase(to, conn, readOnly);
}

qint64 ContactCount(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec("select count(*) from TCustomer") && q.next() ? q.value(0).toLongLong() : -1;
}

void Filter(const QString& base, QTemporaryDir& dir, const QStringList& cols)
{
    QSqlDatabase db;
    const QString conn = "F" + cols.join("");
    int deleted = -1;
    const TPairMs t = Interleave(
        QuickRun() ? 1 : 3,
        [&](bool measured) {
            db = QSqlDatabase();
            CloseDatabase(conn);
            // Broken: the filter's copy refuses writes.
            db = Copy(base, dir.filePath("run.mdb"), conn, measured && BreakPath());
        },
        [&] {
            deleted = -1;
            BenchRun("filter on " + cols.join('+'), [&] {
                TDuplicateFilter f(db);
                f.Find(cols, {});
                deleted = f.Run(TKeepOrder::KeepLastModified).deleted;
            });
        },
        [&] {
            const QString f = cols.join(',');
            QSqlQuery q = RunSql(db,
                "select FCID from (select FCID,row_number() over (partition by " + f +
                " order by FLastModifyDate desc,FCID desc) as rn from TCustomer where FCID in "
                "(select FCustomerID from TCustomerGroupInfo)) where rn>1");
            QList<qint64> ids;
            while (q.next())
                ids << q.value(0).toLongLong();
            q.finish();
            TUserWrite tr(db);
            QSqlQuery d1(db), d2(db);
            d1.prepare("delete from TCustomer where FCID=:a1");
            d2.prepare("delete from TCustomerGroupInfo where FCustomerID=:a1");
            for (qint64 id : ids) {
                d1.bindValue(":a1", id);
                d1.exec();
                d2.bindValue(":a1", id);
                d2.exec();
            }
            tr.Commit();
            if (ids.size() != Pairs)
                std::printf("  baseline: %lld deleted\n", (long long)ids.size());
        },
        [&](bool measured) {
            if (!measured)
                return;
            const QString what = "filter on " + cols.join('+');
            BenchExpectCount(deleted, Pairs, what + ": contacts it counted deleted");
            BenchExpectCount(ContactCount(db), Contacts - Pairs, what + ": contacts left");
        });
    db = QSqlDatabase();
    CloseDatabase(conn);
    PrintPair(qPrintable("filter on " + cols.join('+')), QStringLiteral("%1 contacts").arg(Contacts), t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    for (const int n : Sizes({1000, 10000, 100000})) {
        Contacts = n;
        Pairs = n / 10;
        const QString base = dir.filePath(QStringLiteral("base%1.mdb").arg(n));
        Build(base);
        Filter(base, dir, {"FName"});
        Filter(base, dir, {"FName", "FMobilePhone1"});
    }
    return BenchExit();
}
