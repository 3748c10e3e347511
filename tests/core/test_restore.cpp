// Restores: each keeps the database it replaced under a name of its own, and only a
// file made the program's own takes the database's place.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/DataMaintenance.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SchemaObjects.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The one marker row of a database file ("" when it has none or will not open).
QString Marker(const QString& file)
{
    QString m;
    {
        QSqlDatabase db = OpenDatabase(file, QStringLiteral("marker"), true);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select FLogContent from TSysLog")) && q.next())
            m = q.value(0).toString();
    }
    CloseDatabase(QStringLiteral("marker"));
    return m;
}

TEST(Restore, RestoresInTheSameSecondEachKeepTheirReplacedFile)
{
    TempHome home;
    const QString live = home.file(QStringLiteral("Data.mdb"));
    QStringList backups;
    {
        FixtureDb fx(home);
        for (const char* marker : {"first", "second", "third"}) {
            ExecSql(fx.db(), QStringLiteral("delete from TSysLog"));
            ExecSql(fx.db(), QStringLiteral("insert into TSysLog(FLogContent) values(:a1)"), {QString(marker)});
            const QString target = home.file(QStringLiteral("src-%1.MDB").arg(QString(marker)));
            QString why;
            ASSERT_TRUE(BackupDatabase(live, target, &why)) << why.toStdString();
            backups << target;
        }
        ExecSql(fx.db(), QStringLiteral("delete from TSysLog"));
        ExecSql(fx.db(), QStringLiteral("insert into TSysLog(FLogContent) values('live')"));
    }
    auto restore = [&](const QString& source) {
        QString why;
        const QString copy = PrepareRestore(source, &why);
        EXPECT_FALSE(copy.isEmpty()) << why.toStdString();
        QString kept;
        EXPECT_TRUE(!copy.isEmpty() && SwapInRestore(copy, live, &why, &kept)) << why.toStdString();
        return kept;
    };
    // The swaps have to fall into one second for the case to count; a slow machine
    // may straddle a second now and then, so the run is tried again.
    QStringList kept;
    bool sameSecond = false;
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        for (const QString& f : QDir(BackupFolder()).entryList({QStringLiteral("replaced-*")}, QDir::Files))
            QFile::remove(BackupFolder() + f);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        kept = QStringList{restore(backups[0]), restore(backups[1]), restore(backups[2])};
        sameSecond = QDateTime::currentSecsSinceEpoch() == before;
    }
    ASSERT_TRUE(sameSecond);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.removeDuplicates(), 0);
    EXPECT_EQ(QDir(BackupFolder()).entryList({QStringLiteral("replaced-*.MDB")}, QDir::Files).size(), 3);
    // Each kept file is the database its restore replaced.
    EXPECT_TRUE(Marker(kept[0]) == "live" || Marker(kept[0]) == "third") << Marker(kept[0]).toStdString();
    EXPECT_EQ(Marker(kept[1]), "first");
    EXPECT_EQ(Marker(kept[2]), "second");
    EXPECT_EQ(Marker(live), "third");
    // No copy is left behind in the data folder.
    EXPECT_TRUE(QDir(AppPath()).entryList({QStringLiteral(".restore-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace

namespace {

// A backup of a fixture database with a few contacts, changed by the statements of a
// row (run on the backup file itself, as a program of someone else's would).
QString TamperedBackup(const TempHome& home, const QStringList& statements)
{
    const QString backup = home.file(QStringLiteral("DataBak/backup.MDB"));
    {
        FixtureDb fx(home);
        for (int i = 0; i < 5; ++i)
            fx.exec(QStringLiteral("insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)"),
                    {QStringLiteral("联系人%1").arg(i), QStringLiteral("1390000000%1").arg(i)});
        QFile::remove(backup);
        QString why;
        EXPECT_TRUE(BackupDatabase(fx.path(), backup, &why)) << why.toStdString();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(backup);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& sql : statements)
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
    return backup;
}

QStringList ObjectsNotTheProgramsOwn(QSqlDatabase db)
{
    QStringList out;
    for (const TSchemaObject& o : ReadSchemaObjects(db)) {
        bool own = false;
        for (const TSchemaObject& p : ProgramSchemaObjects())
            own = own || (p.type == o.type && p.name == o.name && p.sql.simplified() == o.sql.simplified());
        if (!own && o.type != QLatin1String("table"))
            out << o.type + QLatin1Char(' ') + o.name;
    }
    return out;
}

} // namespace

// A backup from a stranger's hands (or a newer build) is made the program's own before it
// may replace anything, or refused: a newer version, a missing or reshaped table of ours;
// triggers, views, tables and indexes the program does not make are dropped and named,
// its own made again where a stranger's took their name. What the copy then does on the
// program's writes is the program's alone: a received message empties no address book.
TEST(Restore, ABackupHoldsOnlyTheProgramsOwnSchemaOrIsRefused)
{
    const QString emptyBook =
        QStringLiteral("create trigger evil after insert on TRecSmsList begin delete from TCustomer; end");
    struct Row {
        const char* name;
        QStringList tamper;
        const char* refusal;  // start of the refusal; empty: the restore goes ahead
        QStringList dropped;
    };
    const Row rows[] = {
        {"a newer build's file", {"PRAGMA user_version=99"}, "数据库文件由更新版本的程序创建（版本 99），本程序无法使用。", {}},
        {"a trigger that empties the address book", {emptyBook}, "", {"触发器 evil"}},
        {"a stranger's trigger under the program's own name",
         {"drop trigger TR_TSendSmsList_Numbers",
          "create trigger TR_TSendSmsList_Numbers after delete on TSendSmsList begin delete from TCustomer; end"},
         "",
         {"触发器 TR_TSendSmsList_Numbers"}},
        {"a trigger under a name SQLite reserves",
         {"PRAGMA writable_schema=ON",
          "insert into sqlite_master values('trigger','sqlite_evil','TRecSmsList',0,"
          "'CREATE TRIGGER sqlite_evil after insert on TRecSmsList begin delete from TCustomer; end')"},
         "",
         {"触发器 sqlite_evil"}},
        {"a view", {"create view Everyone as select * from TCustomer"}, "", {"视图 Everyone"}},
        {"a table of a stranger's, fed by a trigger",
         {"create table Spy(x)", "create trigger spy after insert on TCustomer begin insert into Spy values(new.FName); end"},
         "",
         {"触发器 spy", "数据表 Spy"}},
        {"an index of a stranger's", {"create index IX_Evil on TCustomer(FName)"}, "", {"索引 IX_Evil"}},
        {"a program table of another shape",
         {"drop table TSmsAdp", "create table TSmsAdp (FAdpPhone TEXT CHECK(0))"},
         "不是本系统的数据库文件（数据表 TSmsAdp 的结构与本程序的不同）",
         {}},
        {"a program table missing", {"drop table TSmsAdp"}, "不是本系统的数据库文件（缺少数据表 TSmsAdp）", {}},
        {"a table of an upgrade step missing at its version", {"drop table TTaskWakeSms"},
         "不是本系统的数据库文件（缺少数据表 TTaskWakeSms）", {}},
        {"an older build's file",
         {"drop trigger TR_TSendSmsList_Numbers", "drop table TSendSmsNumbers", "drop index IX_TSendSmsList_Claimed",
          "alter table TSendSmsList drop column FSendState", "drop table TTaskWakeSms",
          "PRAGMA user_version=2"},
         "",
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempHome home;
        const QString backup = TamperedBackup(home, r.tamper);
        QString why;
        QStringList dropped;
        const QString copy = PrepareRestore(backup, &why, &dropped);
        if (*r.refusal) {
            EXPECT_TRUE(copy.isEmpty());
            EXPECT_TRUE(why.startsWith(QString::fromUtf8(r.refusal))) << why.toStdString();
            EXPECT_TRUE(QDir(AppPath()).entryList({QStringLiteral(".restore-*")}, QDir::Files | QDir::Hidden).isEmpty());
            continue;
        }
        ASSERT_FALSE(copy.isEmpty()) << why.toStdString();
        EXPECT_EQ(dropped, r.dropped);
        {
            QSqlDatabase db = OpenDatabase(copy, QStringLiteral("restored"), false);
            EXPECT_EQ(ObjectsNotTheProgramsOwn(db), QStringList());
            EXPECT_EQ(MainSchemaVersion(db), SchemaVersion);
            // The next receive and the next clearing of a message touch nothing else.
            ExecSql(db, QStringLiteral("insert into TRecSmsList(FMobilephone,FSmsText) values('13900000000','hi')"));
            ExecSql(db, QStringLiteral("insert into TSendSmsList(FFolderId,FSmsText) values(2,'x')"));
            ExecSql(db, QStringLiteral("insert into TSendSmsNumbers(FSmsId,FNumbers) values(last_insert_rowid(),'1')"));
            ExecSql(db, QStringLiteral("delete from TSendSmsList"));
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("select (select count(*) from TCustomer), (select count(*) from TSendSmsNumbers)")));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), 5);
            EXPECT_EQ(q.value(1).toInt(), 0) << "the program's own trigger clears a message's numbers";
        }
        CloseDatabase(QStringLiteral("restored"));
        QFile::remove(copy);
    }
}
