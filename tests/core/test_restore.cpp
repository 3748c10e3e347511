// Restores one after another: each keeps the database it replaced under a name of
// its own, also within the same second, and each puts the chosen backup in place.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/DataMaintenance.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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
