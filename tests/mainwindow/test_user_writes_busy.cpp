// Every write a user can ask for of the contacts, groups, views, phrases and holidays, with
// another connection holding the database's write lock: held about 3 s the write waits with
// the events running and the wait told, then is done; held past the bound it is refused in
// Chinese and nothing of it is written.
#include "DbLockHolder.h"
#include "FixtureDb.h"
#include "TempHome.h"
#include "UserWriteWatch.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerStore.h"
#include "contacts/FieldReplace.h"
#include "contacts/GridViews.h"
#include "contacts/Groups.h"
#include "core/DbWait.h"
#include "core/UserWrite.h"
#include "messaging/PhraseLib.h"
#include "tasks/HolidayManage.h"
#include "tasks/WakeDefine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace {

constexpr int BoundMs = 900;       // the bound of the cases held past it
constexpr int ShortHoldMs = 3000;  // within the default bound of 30 s

struct TWriteCase {
    const char* name;
    std::function<void(QSqlDatabase)> setup;  // the rows the write works on, written before the lock
    std::function<void(QSqlDatabase)> write;
    const char* done;  // a query giving 1 once the write is in
};

qint64 Id(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

void Exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
}

void Contacts(QSqlDatabase db)
{
    Exec(db, "insert into TCustomerGroupType(FName,FParentID) values('客户',0)");
    Exec(db, "insert into TCustomer(FName,FMobilePhone1) values('张三','13800000001'),('李四','13800000002')");
    Exec(db, "insert into TCustomerGroupInfo(FCustomerID,FGroupID) select FCID,(select max(FCGTID) from "
             "TCustomerGroupType) from TCustomer");
}

void Phrases(QSqlDatabase db)
{
    Exec(db, "insert into TLibSmsType(FLibSmsTypeName,FLibSmsTypeParentID) values('问候',0)");
    Exec(db, "insert into TLibSms(FLibContent,FLibTypeID) select '你好',max(FLSTID) from TLibSmsType");
    Exec(db, "insert into TLibSms(FLibContent,FLibTypeID) select '再见',max(FLSTID) from TLibSmsType");
}

const qint64 kGroup = 0;
QString GroupSql() { return QStringLiteral("select max(FCGTID) from TCustomerGroupType"); }
QString CategorySql() { return QStringLiteral("select max(FLSTID) from TLibSmsType"); }
QString ContactsSql() { return QStringLiteral("select min(FCID) from TCustomer"); }

const TWriteCase kWrites[] = {
    {"group_add", {}, [](QSqlDatabase db) { TGroupStore(db).Add(QStringLiteral("新组"), kGroup); },
     "select count(*)=1 from TCustomerGroupType where FName='新组'"},
    {"group_rename", Contacts, [](QSqlDatabase db) { TGroupStore(db).Rename(Id(db, GroupSql()), QStringLiteral("老客户")); },
     "select count(*)=1 from TCustomerGroupType where FName='老客户'"},
    {"group_delete", Contacts, [](QSqlDatabase db) { TGroupStore(db).Delete(Id(db, GroupSql())); },
     "select (select count(*) from TCustomerGroupType where FName='客户')+(select count(*) from TCustomerGroupInfo)=0"},
    {"contact_add", {},
     [](QSqlDatabase db) {
         TCustomerStore(db).Insert({{"FName", QStringLiteral("王五")}, {"FMobilePhone1", QStringLiteral("13900000003")}}, {});
     },
     "select count(*)=1 from TCustomer where FName='王五'"},
    {"contact_edit", Contacts,
     [](QSqlDatabase db) {
         TCustomerStore(db).Update(Id(db, ContactsSql()),
                                   {{"FName", QStringLiteral("张三丰")}, {"FMobilePhone1", QStringLiteral("13800000001")}}, {});
     },
     "select count(*)=1 from TCustomer where FName='张三丰'"},
    {"contact_cell_edit", Contacts,
     [](QSqlDatabase db) { TCustomerStore(db).UpdateCell(Id(db, ContactsSql()), "FName", QStringLiteral("赵六")); },
     "select count(*)=1 from TCustomer where FName='赵六'"},
    {"contact_delete", Contacts,
     [](QSqlDatabase db) {
         TCustomerStore(db).Delete(QList<qint64>{Id(db, ContactsSql()), Id(db, "select max(FCID) from TCustomer")});
     },
     "select (select count(*) from TCustomer)+(select count(*) from TCustomerGroupInfo)=0"},
    {"contact_out_of_group", Contacts,
     [](QSqlDatabase db) {
         TCustomerStore(db).RemoveFromGroup(Id(db, GroupSql()),
                                            QList<qint64>{Id(db, ContactsSql()), Id(db, "select max(FCID) from TCustomer")});
     },
     "select count(*)=0 from TCustomerGroupInfo"},
    {"contact_field_replace", Contacts,
     [](QSqlDatabase db) { ReplaceStr(db, "FName", QStringLiteral("李四"), QStringLiteral("李斯")); },
     "select count(*)=1 from TCustomer where FName='李斯'"},
    {"group_move_contacts", Contacts,
     [](QSqlDatabase db) {
         const qint64 g = TGroupStore(db).Add(QStringLiteral("新组"), 0);
         TGroupStore(db).MoveOrCopy(gmCopy, {Id(db, ContactsSql())}, {g}, 0);
     },
     "select count(*)=3 from TCustomerGroupInfo"},
    {"view_add", {}, [](QSqlDatabase db) { TGridViewStore(db).AddView(QStringLiteral("我的视图"), false); },
     "select count(*)=1 from TCustomerGridViewType where FTypeName='我的视图'"},
    {"view_save",
     [](QSqlDatabase db) { TGridViewStore(db).AddView(QStringLiteral("我的视图"), false); },
     [](QSqlDatabase db) {
         TGridViewStore(db).SaveView(int(Id(db, "select max(FCGVTID) from TCustomerGridViewType")),
                                     {{"FName", QStringLiteral("姓名")}}, true);
     },
     "select count(*)=1 from TCustomerGridViewType where FTypeName='我的视图' and FIsDefault"},
    {"view_delete",
     [](QSqlDatabase db) { TGridViewStore(db).AddView(QStringLiteral("我的视图"), false); },
     [](QSqlDatabase db) {
         TGridViewStore(db).DeleteView(int(Id(db, "select max(FCGVTID) from TCustomerGridViewType")));
     },
     "select count(*)=0 from TCustomerGridViewType where FTypeName='我的视图'"},
    {"user_field", {},
     [](QSqlDatabase db) {
         TGridViewStore(db).SetUserField(TGridViewStore(db).UserFields().first().cgvid, QStringLiteral("爱好"), true);
     },
     "select count(*)=1 from TCustomerGridViewLines where FDisplayName='爱好'"},
    {"phrase_add", Phrases, [](QSqlDatabase db) { AddPhrase(db, QStringLiteral("新年好"), Id(db, CategorySql())); },
     "select count(*)=1 from TLibSms where FLibContent='新年好'"},
    {"phrase_edit", Phrases,
     [](QSqlDatabase db) { UpdatePhrase(db, Id(db, "select min(FLSID) from TLibSms"), QStringLiteral("您好")); },
     "select count(*)=1 from TLibSms where FLibContent='您好'"},
    {"phrase_delete", Phrases,
     [](QSqlDatabase db) {
         DeletePhrases(db, {Id(db, "select min(FLSID) from TLibSms"), Id(db, "select max(FLSID) from TLibSms")});
     },
     "select count(*)=0 from TLibSms where FLibContent in ('你好','再见')"},
    {"phrase_category_add", {}, [](QSqlDatabase db) { AddPhraseCategory(db, QStringLiteral("节日"), 0); },
     "select count(*)=1 from TLibSmsType where FLibSmsTypeName='节日'"},
    {"phrase_category_rename", Phrases, [](QSqlDatabase db) { RenamePhraseCategory(db, Id(db, CategorySql()), QStringLiteral("祝福")); },
     "select count(*)=1 from TLibSmsType where FLibSmsTypeName='祝福'"},
    {"phrase_category_delete", Phrases, [](QSqlDatabase db) { DeletePhraseCategory(db, Id(db, CategorySql())); },
     "select count(*)=0 from TLibSmsType where FLibSmsTypeName='问候'"},
    {"holiday_add", {},
     [](QSqlDatabase db) { ASSERT_EQ(THolidayStore(db).AddCustom(QStringLiteral("店庆"), 0, 4, 9), QString()); },
     "select count(*)=1 from THolidayInfo where FHdName='店庆'"},
    {"date_rule_add", {},
     [](QSqlDatabase db) {
         TWakeDefineStore store(db);
         ASSERT_FALSE(store.Columns().isEmpty());
         ASSERT_EQ(store.Add(store.Columns().first(), QStringLiteral("生日快乐"), false, false, true), QString());
     },
     "select count(*)=1 from TDefineWake"},
};

enum class THold { Short, PastBound };

// Every row of the tables the writes touch, to see that a refused write left none of its own.
QString Snapshot(QSqlDatabase db)
{
    QString out;
    for (const char* t : {"TCustomer", "TCustomerGroupInfo", "TCustomerGroupType", "TCustomerGridViewType",
                          "TCustomerGridViewLines", "TLibSms", "TLibSmsType", "THolidayInfo", "TDefineWake"}) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("select * from %1 order by rowid").arg(t))) << t;
        out += QString::fromUtf8(t) + ':';
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out += q.value(i).toString() + '|';
        out += '\n';
    }
    return out;
}

class UserWritesBusy : public ::testing::TestWithParam<std::tuple<TWriteCase, THold>> {
protected:
    void TearDown() override { SetDbBusyBoundMs(0); }
    TempHome home;
    TUserWriteWatch watch;
    int& pumps = watch.pumps;
    qint64& longestCpu = watch.longestCpu;
    QStringList& status = watch.status;
};

TEST_P(UserWritesBusy, WaitsPaintingThenWritesOrRefusesWhole)
{
    const auto& [c, hold] = GetParam();
    FixtureDb fx(home);
    QSqlDatabase db = fx.db();
    // The connection's own short time-out: a write that did not take the bounded wait shows it.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000")));
    if (c.setup)
        c.setup(db);
    const QString before = Snapshot(db);
    DbLockHolder holder(fx.path());
    SetDbBusyBoundMs(hold == THold::Short ? 0 : BoundMs);
    holder.Take(hold == THold::Short ? ShortHoldMs : -1);
    ASSERT_TRUE(holder.Held());
    QElapsedTimer clock;
    clock.start();
    QString refusal;
    try {
        c.write(db);
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    const qint64 took = clock.elapsed();
    holder.Release();

    ASSERT_FALSE(status.isEmpty()) << c.name << ": the write did not wait through the bounded wait";
    EXPECT_TRUE(status.first().startsWith(QStringLiteral("数据库正忙，正在等待"))) << c.name;
    EXPECT_EQ(status.last(), QString()) << c.name << ": the wait was not cleared";
    EXPECT_LT(longestCpu, 250) << c.name;
    if (hold == THold::Short) {
        EXPECT_EQ(refusal, QString()) << c.name;
        EXPECT_GE(took, ShortHoldMs - 200) << c.name << ": written before the lock went";
        EXPECT_GT(pumps, 5) << c.name << ": the events did not run while it waited";
        EXPECT_EQ(Id(db, QString::fromUtf8(c.done)), 1) << c.name << ": not written once the lock went";
        return;
    }
    EXPECT_EQ(refusal, QStringLiteral("数据库正忙，请稍后再试。")) << c.name;
    EXPECT_FALSE(refusal.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")))) << c.name;
    EXPECT_LT(took, BoundMs + 2000) << c.name << ": the connection's own time-out was sat out";
    EXPECT_EQ(Snapshot(db), before) << c.name << ": a refused write left some of itself";
}

INSTANTIATE_TEST_SUITE_P(Writes, UserWritesBusy,
                         ::testing::Combine(::testing::ValuesIn(kWrites), ::testing::Values(THold::Short, THold::PastBound)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == THold::Short ? "_held_3s" : "_past_bound");
                         });

} // namespace
