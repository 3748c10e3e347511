// Vemra as a process, starting with a write owed from before: a journal it cannot
// rewrite stops nothing, and however often it starts, the write is made once.
#include "FixtureDb.h"
#include "GatewaySim.h"
#include "TempHome.h"
#include "Unwritable.h"

#include "core/OwedWrites.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#ifdef VEMRA_EXE_PATH

TEST(VemraStart, AnOwedRowIsWrittenOnceAndAStuckJournalStopsNothing)
{
    TempHome home;
    {
        FixtureDb fx(home);
    }
    {
        // A location file present: no download window at the start.
        QSqlDatabase phone = OpenDatabase(home.file(PhoneDbFileName), QStringLiteral("Phone"), false);
        EnsurePhoneDbSchema(phone);
    }
    CloseDatabase(QStringLiteral("Phone"));
    TPendingJournal journal(SmsPendingJournalName, home.path());
    ASSERT_GT(journal.Add(SysLogKind, {{"date", "2026-12-16 09:00:00"}, {"text", QStringLiteral("成功接收短信2条!")},
                                       {"op", "demo"}, {"type", QStringLiteral("接收短信")}}),
              0);
    const QByteArray before = home.readFile(SmsPendingJournalName);
    TUnwritable stuck(journal.FilePath());
    if (!stuck.ok())
        GTEST_SKIP() << "no way to make a file unwritable here";
    GatewaySim sim{{"--demo"}};
    sim.Config(QJsonObject{{"updateUrl", ""}});  // no update offered: straight on to the login
    QTemporaryDir runtime, desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEMRA_HOME", home.path());
    env.insert("VEMRA_HOSTS", sim.HostPort());
    env.insert("VEMRA_RUNTIME_DIR", runtime.path());
    env.insert("VEMRA_DESKTOP_DIR", desktop.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    auto rows = [&] {
        QSqlDatabase db = OpenDatabase(home.file(DataFileName), QStringLiteral("Check"), true);
        int n = -1;
        {
            QSqlQuery q(db);
            if (q.exec("select count(*) from TSysLog where FLogType='接收短信'") && q.next())
                n = q.value(0).toInt();
        }
        db = QSqlDatabase();
        CloseDatabase(QStringLiteral("Check"));
        return n;
    };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QProcess vemra;
        vemra.setProcessEnvironment(env);
        vemra.start(VEMRA_EXE_PATH, {});
        ASSERT_TRUE(vemra.waitForStarted(10000));
        // Past the data module (its version check) and the replay: waiting at the login.
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(sim.Requests("/sys/checkUpdate").size()) == start; }, 30000))
            << vemra.readAllStandardError().constData();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1 || vemra.state() != QProcess::Running; }, 20000));
        QTest::qWait(1000);
        EXPECT_EQ(vemra.state(), QProcess::Running) << "it went on to the login";
        EXPECT_EQ(rows(), 1);
        vemra.kill();
        vemra.waitForFinished(10000);
    }
    EXPECT_EQ(home.readFile(SmsPendingJournalName), before) << "the journal could not be rewritten";
    stuck.release();
}

#endif
