// The folder counters read from the recipient rows' own folder column give the
// same numbers as counting the recipient rows joined to their messages, in every
// folder and send state and after every kind of move, copy and delete.
#include "mainwindow/MainLogic.h"

#include "FixtureDb.h"
#include "TempHome.h"
#include "core/CodeSets.h"
#include "core/Schema.h"
#include "messaging/MoveSms.h"
#include "messaging/SmsFolders.h"

#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Recipient rows joined to their messages, by the message's folder and send state.
TFolderCounts JoinedCounts(QSqlDatabase db)
{
    TFolderCounts c;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("select count(*) from TRecSmsList where FIsRead=0"));
    if (q.next())
        c.Unread = q.value(0).toInt();
    EXPECT_TRUE(q.exec("select l.FFolderId,l.FSendState,count(*) from TSendSmsList l,TSendSmsPhoneList p "
                       "where l.FSSLId=p.FSmsId group by 1,2"));
    while (q.next()) {
        if (q.value(0).isNull())
            continue;
        const int folder = q.value(0).toInt();
        const int n = q.value(2).toInt();
        if (folder >= 1 && folder <= 5)
            c.Rows[folder] += n;
        if (folder == 1)
            (q.value(1).toInt() == 1 ? c.OutboxUnknown : c.OutboxWaiting) += n;
    }
    return c;
}

void ExpectSame(const TFolderCounts& got, const TFolderCounts& want)
{
    EXPECT_EQ(got.Unread, want.Unread);
    // The sent folder shows no count: it is not read.
    for (int f : {sfOutbox, sfDrafts, sfTrash, sfFailed})
        EXPECT_EQ(got.Rows[f], want.Rows[f]) << "folder " << f;
    EXPECT_EQ(got.Rows[sfSent], 0);
    EXPECT_EQ(got.OutboxUnknown, want.OutboxUnknown);
    EXPECT_EQ(got.OutboxWaiting, want.OutboxWaiting);
}

class FolderCountsTest : public ::testing::Test {
protected:
    QSqlDatabase db() { return fx.db(); }
    QVariant scalar(const QString& sql, const QVariantList& v = {}) { return fx.scalar(sql, v); }

    // A message in the folder (a null folder stays null) with its send state and numbers;
    // explicit: the recipient rows name the folder themselves, as the store writes them.
    qint64 message(const QVariant& folder, int sendState, int numbers, bool explicitFolder)
    {
        fx.exec("insert into TSendSmsList(FFolderId,FSmsText,FSendState,FMobListCount) values(?,'t',?,0)",
                {folder, sendState});
        const qint64 id = scalar("select max(FSSLId) from TSendSmsList").toLongLong();
        for (int i = 0; i < numbers; ++i) {
            const QString number = QStringLiteral("1390000%1").arg(++serial_, 4, 10, QLatin1Char('0'));
            if (explicitFolder)
                fx.exec("insert into TSendSmsPhoneList(FSmsId,FMobilephone,FFolderId) values(?,?,?)",
                        {id, number, folder});
            else
                fx.exec("insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(?,?)", {id, number});
        }
        return id;
    }
    qint64 firstRecipient(qint64 message)
    {
        return scalar("select min(FSSPId) from TSendSmsPhoneList where FSmsId=:a1", {message}).toLongLong();
    }

    TempHome home;
    FixtureDb fx{home};
    int serial_ = 0;
};

TEST_F(FolderCountsTest, EqualTheJoinedCountInEveryFolderStateAndAfterEveryChange)
{
    // Every folder, the outbox in each send state, an unknown code, no folder at all,
    // messages without numbers, and both ways of writing the recipient rows.
    struct Msg {
        QVariant folder;
        int state, numbers;
        bool explicitFolder;
    };
    const Msg msgs[] = {
        {sfOutbox, 0, 3, true},  {sfOutbox, 0, 2, false}, {sfOutbox, 1, 4, true},  {sfOutbox, 1, 1, false},
        {sfOutbox, 2, 2, true},  {sfOutbox, 0, 0, true},  {sfSent, 0, 5, true},    {sfSent, 1, 2, false},
        {sfDrafts, 0, 3, false}, {sfTrash, 0, 2, true},   {sfFailed, 0, 3, true},  {sfFailed, 2, 1, false},
        {sfInbox, 0, 2, false},  {6, 0, 2, true},         {QVariant(), 0, 2, false}, {sfDrafts, 0, 0, false},
    };
    std::vector<qint64> ids;
    for (const Msg& m : msgs)
        ids.push_back(message(m.folder, m.state, m.numbers, m.explicitFolder));
    fx.exec("insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13900000001','a',0)");
    fx.exec("insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13900000002','b',1)");
    fx.exec("insert into TRecSmsList(FMobilephone,FSmsText,FIsRead) values('13900000003','c',0)");

    const TFolderCounts start = JoinedCounts(db());
    ASSERT_EQ(start.Rows[sfOutbox], 12);
    ASSERT_EQ(start.OutboxUnknown, 5);
    ASSERT_EQ(start.Unread, 2);

    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"as stored", [] {}},
        {"a whole message moved by its folder column",
         [&] { fx.exec("update TSendSmsList set FFolderId=? where FSSLId=?", {int(sfSent), ids[0]}); }},
        {"an outbox row claimed and settled",
         [&] {
             fx.exec("update TSendSmsList set FSendState=1 where FSSLId=?", {ids[1]});
             fx.exec("update TSendSmsList set FSendState=0,FFolderId=? where FSSLId=?", {int(sfFailed), ids[2]});
         }},
        {"one recipient moved to drafts",
         [&] { MoveOrCopySms(db(), msMove, sfSent, sfDrafts, int(ids[6]), int(firstRecipient(ids[6]))); }},
        {"one recipient copied to the outbox",
         [&] { MoveOrCopySms(db(), msCopy, sfFailed, sfOutbox, int(ids[10]), int(firstRecipient(ids[10]))); }},
        {"the last recipient of a message moved away",
         [&] { MoveOrCopySms(db(), msMove, sfFailed, sfTrash, int(ids[11]), int(firstRecipient(ids[11]))); }},
        {"a message of no folder given one", [&] {
             fx.exec("update TSendSmsList set FFolderId=? where FSSLId=?", {int(sfOutbox), ids[14]});
         }},
        {"messages deleted into the trash", [&] { DeleteSms(db(), sfSent, {ids[7], ids[8]}); }},
        {"numbers added to a message already moved",
         [&] {
             fx.exec("insert into TSendSmsPhoneList(FSmsId,FMobilephone) values(?,'13911112222')", {ids[0]});
         }},
        {"an inbox message read", [&] { fx.exec("update TRecSmsList set FIsRead=1 where FRSLId=(select min(FRSLId) from TRecSmsList where FIsRead=0)"); }},
        {"the trash emptied", [&] { DeleteSms(db(), sfTrash, {}); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        ExpectSame(ReadFolderCounts(db()), JoinedCounts(db()));
    }
    // The walk went through real changes: the trash ended empty and the counts moved.
    EXPECT_EQ(ReadFolderCounts(db()).Rows[sfTrash], 0);
    EXPECT_NE(ReadFolderCounts(db()).Rows[sfOutbox], start.Rows[sfOutbox]);
}

TEST_F(FolderCountsTest, AnEmptyDatabaseCountsNothing)
{
    const TFolderCounts c = ReadFolderCounts(db());
    EXPECT_EQ(c.Unread, 0);
    for (int f = 0; f <= 5; ++f)
        EXPECT_EQ(c.Rows[f], 0);
    EXPECT_EQ(c.OutboxUnknown, 0);
    EXPECT_EQ(c.OutboxWaiting, 0);
}

} // namespace
