// The one path of the user's own writes: a busy database is waited for, bounded, with the
// events pumped and the wait told; every refusal leaves nothing written and says why in Chinese.
#include "core/UserWrite.h"

#include "CpuClock.h"
#include "DbLockHolder.h"
#include "DiskFullVfs.h"
#include "FixtureDb.h"
#include "TempHome.h"
#include "UserWriteWatch.h"
#include "core/DbWait.h"
#include "core/Public.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

enum class Hold { None, Short, PastBound };
enum class Step { TwoRows, FailsAfterFirstRow, ThrowsOther, DiskFull };

struct WriteCase {
    const char* name;
    Hold hold;
    Step step;
    bool written;      // both rows are in afterwards
    bool busy;         // refused because the database stayed busy
    const char* text;  // the refusal's text ('' when written)
    const char* log;   // what the error log holds instead ('' for nothing in particular)
};

constexpr int BoundMs = 900;       // the bound of the case held past it
constexpr int ShortHoldMs = 3000;  // held this long, within the default bound of 30 s

bool HasEnglish(const QString& s)
{
    return s.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")));
}

class UserWriteTable : public ::testing::TestWithParam<WriteCase> {
protected:
    void SetUp() override { SetDbBusyBoundMs(BoundMs); }
    void TearDown() override { SetDbBusyBoundMs(0); }
    int rows() { return fx->scalar(QStringLiteral("select count(*) from TLibSms")).toInt(); }

    TempHome home;
    std::optional<DiskFullVfs> disk;
    std::optional<FixtureDb> fx;
    TUserWriteWatch watch;
    int& pumps = watch.pumps;
    qint64& longestCpu = watch.longestCpu;
    QStringList& status = watch.status;
};

TEST_P(UserWriteTable, WaitsThenWritesWholeOrRefusesInChinese)
{
    const WriteCase& c = GetParam();
    if (c.step == Step::DiskFull)
        disk.emplace(home.path());
    fx.emplace(home);
    QSqlDatabase db = fx->db();
    // A short time-out of the connection's own: a wait that did not shorten it shows as 5 s.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000")));
    DbLockHolder holder(fx->path());
    if (c.hold == Hold::Short)
        SetDbBusyBoundMs(0);
    if (c.hold != Hold::None) {
        holder.Take(c.hold == Hold::Short ? ShortHoldMs : -1);
        ASSERT_TRUE(holder.Held());
    }
    auto insert = [&db](const QString& text) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into TLibSms(FLibContent,FLibTypeID) values(:a1,0)"));
        q.bindValue(QStringLiteral(":a1"), text);
        if (!q.exec())
            throw EDbError(DbErrorText(q.lastError()));
    };
    if (c.step == Step::DiskFull)
        disk->SetFull(true);
    QElapsedTimer clock;
    clock.start();
    QString refusal;
    bool busy = false;
    try {
        RunUserWrite(db, [&] {
            insert(QStringLiteral("一"));
            if (c.step == Step::FailsAfterFirstRow) {
                // The first row's key again: the database itself refuses the second row.
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("insert into TLibSms(FLSID,FLibContent) select max(FLSID),'x' from TLibSms")))
                    throw EDbError(DbErrorText(q.lastError()));
            }
            if (c.step == Step::ThrowsOther)
                throw std::runtime_error("boom in the step");
            insert(QStringLiteral("二"));
        });
    } catch (const EUserWriteRefused& e) {
        refusal = e.Message();
        busy = e.Busy();
    }
    const qint64 took = clock.elapsed();
    if (disk)
        disk->SetFull(false);
    holder.Release();

    EXPECT_EQ(rows(), c.written ? 2 : 0) << c.name << ": a refused write leaves nothing of it";
    EXPECT_EQ(refusal, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(busy, c.busy) << c.name;
    EXPECT_FALSE(HasEnglish(refusal)) << c.name << ": " << refusal.toStdString();
    if (*c.log)
        EXPECT_TRUE(ErrorLogLines().join('\n').contains(QString::fromUtf8(c.log))) << c.name;
    if (c.hold == Hold::Short) {
        EXPECT_GE(took, ShortHoldMs - 200) << c.name << ": written before the lock went";
        EXPECT_GT(pumps, 5) << c.name << ": the events ran while it waited";
        EXPECT_LT(longestCpu, 250) << c.name;
    }
    if (c.hold != Hold::None) {
        // Told at once, then every try, and cleared when the wait is over.
        ASSERT_GE(status.size(), 2) << c.name;
        EXPECT_TRUE(status.first().startsWith(QStringLiteral("数据库正忙，正在等待……（已等待0秒"))) << c.name;
        EXPECT_EQ(status.last(), QString()) << c.name;
        // The first try does not sit out the connection's own time-out before the window paints.
        EXPECT_LT(took, c.hold == Hold::Short ? ShortHoldMs + 2000 : BoundMs + 2000) << c.name;
    } else {
        EXPECT_TRUE(status.isEmpty()) << c.name << ": a write that did not wait tells nothing";
    }
}

const WriteCase kCases[] = {
    {"free", Hold::None, Step::TwoRows, true, false, "", ""},
    {"held_3s_then_free", Hold::Short, Step::TwoRows, true, false, "", ""},
    {"held_past_the_bound", Hold::PastBound, Step::TwoRows, false, true, "数据库正忙，请稍后再试。", "database is locked"},
    {"statement_refused_halfway", Hold::None, Step::FailsAfterFirstRow, false, false,
     "数据与已有记录冲突，无法保存。", "UNIQUE constraint failed"},
    {"other_failure", Hold::None, Step::ThrowsOther, false, false, "数据库操作失败，数据未保存。", "boom in the step"},
    {"disk_full", Hold::None, Step::DiskFull, false, false, "磁盘已满，无法保存。", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, UserWriteTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write inside another is a part of it: refused, only its own statements go; the outer one
// goes on and commits its own.
TEST(UserWrite, ANestedWriteIsUndoneAlone)
{
    TempHome home;
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    auto insert = [&db](const QString& text) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into TLibSms(FLibContent,FLibTypeID) values(:a1,0)"));
        q.bindValue(QStringLiteral(":a1"), text);
        ASSERT_TRUE(q.exec());
    };
    bool innerRefused = false;
    RunUserWrite(db, [&] {
        insert(QStringLiteral("外"));
        try {
            RunUserWrite(db, [&] {
                insert(QStringLiteral("内"));
                throw EDbError(QStringLiteral("内层失败"));
            });
        } catch (const EUserWriteRefused& e) {
            innerRefused = e.Message() == QStringLiteral("内层失败");
        }
        RunUserWrite(db, [&] { insert(QStringLiteral("再")); });
    });
    EXPECT_TRUE(innerRefused);
    EXPECT_EQ(fx.scalar(QStringLiteral("select group_concat(FLibContent,'') from TLibSms")).toString(),
              QStringLiteral("外再"));
    // The connection is out of every transaction afterwards.
    EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("ROLLBACK")));
}

// A statement failure of the contact helpers and of ExecSql reaches the user in Chinese; the
// driver's words go to the error log.
TEST(UserWrite, ExecSqlSaysItInChinese)
{
    TempHome home;
    FixtureDb fx(home);
    try {
        ExecSql(fx.db(), QStringLiteral("insert into NoSuchTable values(1)"));
        FAIL() << "no error";
    } catch (const EDbError& e) {
        EXPECT_FALSE(HasEnglish(e.Message())) << e.Message().toStdString();
        EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("no such table")));
    }
}

} // namespace
