#include "FixtureDb.h"
#include "core/Schema.h"
#include "messaging/MoveSms.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
int addSend(FixtureDb& f, int folder, const QStringList& numbers, int listCount = 1)
{
    QSqlQuery q(f.db());
    q.prepare("insert into TSendSmsList (FFolderId, FServiceCode, FSmsText, FSendTime, FSmsType, FSchTime,"
              " FMobListCount) values (:a1, 'N3136', '你好', '2026-01-02 03:04:05', '短信', '', :a2)");
    q.bindValue(":a1", folder);
    q.bindValue(":a2", listCount);
    EXPECT_TRUE(q.exec());
    const int id = q.lastInsertId().toInt();
    for (const QString& n : numbers) {
        q.prepare("insert into TSendSmsPhoneList (FSmsId, FCustomerId, FCustomerName, FMobilephone)"
                  " values (:a1, 7, '张三', :a2)");
        q.bindValue(":a1", id);
        q.bindValue(":a2", n);
        EXPECT_TRUE(q.exec());
    }
    return id;
}
int addInbox(FixtureDb& f)
{
    QSqlQuery q(f.db());
    EXPECT_TRUE(q.exec("insert into TRecSmsList (FServiceCode, FMobilephone, FContactName, FSmsText, FRecTime,"
                       " FIsRead, FMobListCount) values ('', '13800138000', '李四', '收到', '2026-02-03 04:05:06', 0, 1)"));
    return q.lastInsertId().toInt();
}
int firstRecipient(FixtureDb& f, int sms)
{
    return f.scalar("select min(FSSPId) from TSendSmsPhoneList where FSmsId = :a1", {sms}).toInt();
}
} // namespace

TEST(MoveSms, MoveOneRecipientToInboxThenTheLastRemovesTheMessage)
{
    TempHome home;
    FixtureDb f(home);
    const int sms = addSend(f, 2, {"13800000001", "13800000002", "13800000003"});
    MoveOrCopySms(f.db(), msMove, 2, 0, sms, firstRecipient(f, sms));
    EXPECT_EQ(f.scalar("select count(*) from TRecSmsList").toInt(), 1);
    EXPECT_EQ(f.scalar("select FMobilephone || '|' || FContactName || '|' || FRecTime || '|' || FIsRead"
                       " from TRecSmsList").toString(),
              "13800000001|张三|2026-01-02 03:04:05|0");
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsPhoneList where FSmsId = :a1", {sms}).toInt(), 2);
    MoveOrCopySms(f.db(), msMove, 2, 0, sms, firstRecipient(f, sms));
    MoveOrCopySms(f.db(), msMove, 2, 0, sms, firstRecipient(f, sms));
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsList where FSSLId = :a1", {sms}).toInt(), 0);
    EXPECT_EQ(f.scalar("select count(*) from TRecSmsList").toInt(), 3);
}

TEST(MoveSms, MoveWithinSendSideTakesEveryRecipient)
{
    TempHome home;
    FixtureDb f(home);
    const int sms = addSend(f, 2, {"13800000001", "13800000002"});
    MoveOrCopySms(f.db(), msMove, 2, 3, sms, firstRecipient(f, sms));
    EXPECT_EQ(f.scalar("select FFolderId from TSendSmsList where FSSLId = :a1", {sms}).toInt(), 3);
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsPhoneList where FSmsId = :a1", {sms}).toInt(), 2);
}

TEST(MoveSms, CopyLongSmsKeepsTwoBetweenSendFoldersAndZeroIntoInbox)
{
    TempHome home;
    FixtureDb f(home);
    const int sms = addSend(f, 2, {"13800000001", "13800000002"}, 2);
    MoveOrCopySms(f.db(), msCopy, 2, 3, sms, firstRecipient(f, sms));
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsList").toInt(), 2);
    const int copy = f.scalar("select max(FSSLId) from TSendSmsList").toInt();
    EXPECT_EQ(f.scalar("select FMobListCount || FFolderId || FSendTime || FServiceCode from TSendSmsList"
                       " where FSSLId = :a1", {copy}).toString(),
              "232026-01-02 03:04:05N3136");
    EXPECT_EQ(f.scalar("select group_concat(FMobilephone) from TSendSmsPhoneList where FSmsId = :a1", {copy})
                  .toString(),
              "13800000001,13800000002");
    MoveOrCopySms(f.db(), msCopy, 2, 0, sms, firstRecipient(f, sms));
    EXPECT_EQ(f.scalar("select FMobListCount from TRecSmsList").toInt(), 0);
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsPhoneList where FSmsId = :a1", {sms}).toInt(), 2);
}

TEST(MoveSms, CopyInboxToOutboxUsesReceiveTimeAndSender)
{
    TempHome home;
    FixtureDb f(home);
    const int rec = addInbox(f);
    MoveOrCopySms(f.db(), msCopy, 0, 1, rec, 0);
    EXPECT_EQ(f.scalar("select FFolderId || '|' || FSendTime || '|' || FSchTime || '|' || FSmsType"
                       " from TSendSmsList").toString(),
              "1|2026-02-03 04:05:06|2026-02-03 04:05:06|短信");
    EXPECT_EQ(f.scalar("select FMobilephone || '|' || FCustomerName || '|' || FCustomerId from TSendSmsPhoneList")
                  .toString(),
              "13800138000|李四|0");
    EXPECT_EQ(f.scalar("select count(*) from TRecSmsList").toInt(), 1);
    MoveOrCopySms(f.db(), msMove, 0, 3, rec, 0);
    EXPECT_EQ(f.scalar("select count(*) from TRecSmsList").toInt(), 0);
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsList where FFolderId = 3").toInt(), 1);
}

TEST(MoveSms, AFailedStepLeavesNothingHalfDone)
{
    TempHome home;
    FixtureDb f(home);
    const int rec = addInbox(f);
    // The recipient insert fails: the message row must not stay behind alone.
    QSqlQuery q(f.db());
    ASSERT_TRUE(q.exec("create trigger boom before insert on TSendSmsPhoneList begin"
                       " select raise(abort, 'disk full'); end"));
    EXPECT_THROW(MoveOrCopySms(f.db(), msMove, 0, 2, rec, 0), EDbError);
    EXPECT_EQ(f.scalar("select count(*) from TSendSmsList").toInt(), 0);
    EXPECT_EQ(f.scalar("select count(*) from TRecSmsList").toInt(), 1);
    // A message that no longer exists is reported, not silently "moved".
    EXPECT_THROW(MoveOrCopySms(f.db(), msCopy, 2, 3, 999, 0), EDbError);
}
