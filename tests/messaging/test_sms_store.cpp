/*
 * Tests StoreMessage, which turns one composed message into TSendSmsList rows and their
 * TSendSmsPhoneList rows, and the TSmsRowWriter it writes through. Each StoreTest gets a fresh
 * TempHome and FixtureDb. rows() and phones() read the tables back, so a test can check the
 * packages, folders, sequence values and phone rows that one call left behind. Recorder stands in
 * for the dialog layer by collecting every message the store shows. PersonalStoreTest adds 300
 * contacts so that templated, per-contact messages can be stored against real customer ids.
 */
#include "messaging/SmsStore.h"

#include "DiskFullVfs.h"
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/Public.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {
// Builds an 11-digit mobile number from 138 and i zero-padded to eight digits. So mobile(7) is
// 13800000007, and mobile(1500) is 13800001500, the number the abort trigger in AFailedPackage...
// waits for.
QString mobile(int i)
{
    return QStringLiteral("138") + QString::number(i).rightJustified(8, QLatin1Char('0'));
}

// Returns n checked recipient rows from mobile(from) onward, each with a name after four blanks
// and customer id 0. phones() later returns bare numbers, so the tests expect the store to keep
// only the leading number.
QList<TRecipientRow> mobileRows(int n, int from = 0)
{
    QList<TRecipientRow> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.append(TRecipientRow{mobile(from + i) + QStringLiteral("    客户"), true, 0});
    return rows;
}

TComposeInput bulkInput(int numbers, int pages)
{
    TComposeInput in;
    // The length is 70*(pages-1)+10 characters, so the last page holds 10. With pages=2 that gives
    // 80, which the store splits into a 70-character page and a 10-character page, as
    // PackagesArePageMajor checks with GetLen.
    in.Text = QString(70 * (pages - 1) + 10, QChar(0x4E2D));
    in.MobileRows = mobileRows(numbers);
    in.SaveNumberFile = false;
    in.ServiceCode = QStringLiteral("SC01");
    return in;
}

// Stands in for the user: ui() returns a TStoreUi whose Ask records each message and answers mrOk.
// A test can then assert how many messages the store raised and what they said. The lambda
// captures this, so the Recorder must outlive the StoreMessage call.
struct Recorder {
    QList<TMsgRecord> msgs;
    TStoreUi ui()
    {
        TStoreUi u;
        u.Ask = [this](const TMsgRecord& r) {
            msgs << r;
            return int(mrOk);
        };
        return u;
    }
};

// One TSendSmsList row as rows() reads it; phones is the number of TSendSmsPhoneList rows whose
// FSmsId points at it.
struct Row {
    qint64 id;
    int folder;
    QString text, seq, sch;
    int phones;
};

class StoreTest : public ::testing::Test {
protected:
    TempHome home;
    // fx is declared after home and built from it, so the fixture database lives in the temporary
    // home; the member order is what makes this work.
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();

    // Reads every list row in id order, which is insert order, so index i matches the i-th package
    // the store wrote.
    QList<Row> rows() const
    {
        QList<Row> out;
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral(
            "select FSSLId,FFolderId,FSmsText,FSequenceId,FSchTime,"
            "(select count(*) from TSendSmsPhoneList p where p.FSmsId=l.FSSLId) from TSendSmsList l order by FSSLId")));
        while (q.next())
            out.append(Row{q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toString(), q.value(5).toInt()});
        return out;
    }
    // Returns the numbers of one list row in insert order, so a test can check the first and last
    // number of a package.
    QStringList phones(qint64 id) const
    {
        QStringList out;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select FMobilephone from TSendSmsPhoneList where FSmsId=:a1 order by FSSPId"));
        q.bindValue(QStringLiteral(":a1"), id);
        EXPECT_TRUE(q.exec());
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};
} // namespace

TEST_F(StoreTest, PackagesArePageMajor)
{
    // 2500 numbers over 2 pages. A package holds at most 1000 numbers, so each page yields
    // packages of 1000, 1000 and 500. All three packages of page 1 come before those of page 2.
    TComposeInput in = bulkInput(2500, 2);
    TStoreResult res;
    Recorder rec;
    ASSERT_TRUE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    const QList<Row> r = rows();
    ASSERT_EQ(r.size(), 6);
    const int sizes[] = {1000, 1000, 500, 1000, 1000, 500};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r[i].phones, sizes[i]) << "row " << i;
        EXPECT_EQ(r[i].seq, QStringLiteral("1")) << "row " << i;
        EXPECT_EQ(r[i].folder, 1);
        // Rows 0 to 2 carry page 1's text and rows 3 to 5 carry page 2's, matching res.Mobile
        // entries 0 and 3.
        EXPECT_EQ(r[i].text, i < 3 ? res.Mobile[0].Text : res.Mobile[3].Text) << "row " << i;
    }
    EXPECT_EQ(GetLen(r[0].text), 70);
    EXPECT_EQ(GetLen(r[3].text), 10);
    // Package 1 starts at the 1001st number, mobile(1000), and the last package ends at
    // mobile(2499).
    EXPECT_EQ(phones(r[1].id).first(), mobile(1000));
    EXPECT_EQ(phones(r[5].id).last(), mobile(2499));
    ASSERT_EQ(res.Mobile.size(), 6);
    EXPECT_EQ(res.Mobile[2].NumberCount, 500);
    EXPECT_EQ(res.Mobile[2].Numbers.split(QLatin1Char(',')).first(), mobile(2000));
    EXPECT_EQ(res.Mobile[4].Id, r[4].id);
    // 2500 numbers times 2 pages.
    EXPECT_EQ(res.ExpectedCount, 5000);
    // A store that succeeds asks the user nothing.
    EXPECT_TRUE(rec.msgs.isEmpty());

    // Every column of a stored row.
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("select FServiceCode,FSmsType,FRuleSign,FIsDynamic,FDynSchTime,FSMSIDFrom,"
                                      "FMobListCount,FSendTime from TSendSmsList")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("SC01"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("短信"));
    EXPECT_EQ(q.value(2).toInt(), 0);
    EXPECT_EQ(q.value(3).toInt(), 0);
    EXPECT_EQ(q.value(4).toString(), QString());
    EXPECT_EQ(q.value(5).toInt(), 0);
    EXPECT_EQ(q.value(6).toInt(), 0);
    EXPECT_TRUE(QDateTime::fromString(q.value(7).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    // Bulk rows carry no customer, so every phone row has id 0 and an empty name.
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList where FCustomerId<>0 or "
                                       "FCustomerName<>''")).toInt(), 0);
    // Empty texts are stored as '', not NULL.
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsList where FSchTime is null or "
                                       "FDynSchTime is null")).toInt(), 0);
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList where FCustomerName is null")).toInt(),
              0);
}

TEST_F(StoreTest, PlaceholderRuleAtTheThreshold)
{
    // From 30000 numbers on, each package of a page stores one placeholder phone "0" and keeps its
    // number count in FSequenceId. 29999 numbers give 30 packages (29 of 1000 and one of 999) with
    // real phone rows and sequence 1. 30500 numbers give 31 packages, the last of 500, whose
    // sequence reads 500.
    struct Case { int numbers; int rowsPerPage; int phonesPerRow; QString lastSeq; } cases[] = {
        {29999, 30, 1000, QStringLiteral("1")},     // every number its own phone row
        {30000, 30, 1, QStringLiteral("1000")},     // one placeholder row "0" per package
        {30500, 31, 1, QStringLiteral("500")},
    };
    for (const Case& c : cases) {
        // Both tables are emptied so that rows() and the phone count see only this case.
        QSqlQuery(db).exec(QStringLiteral("delete from TSendSmsList"));
        QSqlQuery(db).exec(QStringLiteral("delete from TSendSmsPhoneList"));
        TStoreResult res;
        Recorder rec;
        ASSERT_TRUE(StoreMessage(db, bulkInput(c.numbers, 2), 1, QString(), rec.ui(), res)) << c.numbers;
        const QList<Row> r = rows();
        ASSERT_EQ(r.size(), 2 * c.rowsPerPage) << c.numbers;
        if (c.phonesPerRow == 1) {
            for (const Row& row : r) {
                ASSERT_EQ(phones(row.id), QStringList{QStringLiteral("0")}) << c.numbers;
            }
            EXPECT_EQ(r[0].seq, QStringLiteral("1000")) << c.numbers;
        } else {
            EXPECT_EQ(r[0].phones, 1000) << c.numbers;
            EXPECT_EQ(r[0].seq, QStringLiteral("1")) << c.numbers;
            // Below the threshold every number of both pages has its own phone row: 2 × 29999.
            EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList")).toInt(), 2 * c.numbers);
        }
        EXPECT_EQ(r[c.rowsPerPage - 1].seq, c.lastSeq) << c.numbers;
        // The numbers of each package travel in the result lists all the same.
        EXPECT_EQ(res.Mobile.last().NumberCount, c.numbers - (c.rowsPerPage - 1) * 1000) << c.numbers;
        EXPECT_EQ(res.ExpectedCount, 2 * c.numbers);
    }
}

TEST_F(StoreTest, PhsNumbersGetTheirOwnRowsAndThreshold)
{
    TComposeInput in = bulkInput(3, 1);
    in.Text = QString(60, QChar(0x4E2D));  // one mobile page, two PHS pages
    // The second PHS row carries a name that the store strips. The third is unchecked and left
    // out, so only two numbers appear in res.Phs[0].Numbers.
    in.PhsRows = {TRecipientRow{QStringLiteral("01012345678"), true, 0},
                  TRecipientRow{QStringLiteral("02012345678    某人"), true, 0},
                  TRecipientRow{QStringLiteral("03012345678"), false, 0}};
    TStoreResult res;
    Recorder rec;
    ASSERT_TRUE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    ASSERT_EQ(res.Mobile.size(), 1);
    ASSERT_EQ(res.Phs.size(), 2);
    EXPECT_EQ(res.Phs[0].Numbers, QStringLiteral("01012345678,02012345678"));
    // The first PHS page is 58 long, so 60 characters split into 58 and 2.
    EXPECT_EQ(GetLen(res.Phs[0].Text), 58);
    // Three mobile numbers on one page, plus two PHS numbers on two pages each: 7.
    EXPECT_EQ(res.ExpectedCount, 3 + 2 * 2);
    // One mobile row and one row for each PHS page.
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(StoreTest, BlockedNumbersGoToTheFailedFolderAlsoForDrafts)
{
    for (int folder : {1, 3}) {
        QSqlQuery(db).exec(QStringLiteral("delete from TSendSmsList"));
        TComposeInput in = bulkInput(3, 1);
        // Blanks around the text are trimmed before storing, as r[0].text shows.
        in.Text = QStringLiteral("  你好 ");
        in.Pages.TagIndex = ptPlain;
        // One listed number is among the recipients and one is not, so only mobile(1) is blocked.
        in.BlackList = {mobile(1), QStringLiteral("13999999999")};
        TStoreResult res;
        Recorder rec;
        ASSERT_TRUE(StoreMessage(db, in, folder, QStringLiteral("2030-01-02 03:04:05"), rec.ui(), res));
        const QList<Row> r = rows();
        ASSERT_EQ(r.size(), 2) << folder;
        // Whether the target folder is 1 or 3, the blocked numbers are stored first, in their own
        // row in folder 5, with the trimmed text and the given schedule time.
        EXPECT_EQ(r[0].folder, 5);
        EXPECT_EQ(r[0].text, QStringLiteral("你好"));
        EXPECT_EQ(r[0].sch, QStringLiteral("2030-01-02 03:04:05"));
        EXPECT_EQ(r[0].seq, QStringLiteral("1"));
        EXPECT_EQ(phones(r[0].id), QStringList{mobile(1)});
        EXPECT_EQ(res.BlockedRowId, r[0].id);
        EXPECT_EQ(r[1].folder, folder);
        EXPECT_EQ(phones(r[1].id), (QStringList{mobile(0), mobile(2)}));
        // Only the two unblocked numbers count as sendable and expected.
        EXPECT_EQ(res.SendableCount, 2);
        EXPECT_EQ(res.ExpectedCount, 2);
    }
}

TEST_F(StoreTest, NumberFileAndUncheckedRows)
{
    TComposeInput in = bulkInput(2, 1);
    // The number file lists the checked mobile numbers, then the checked PHS numbers, each ending
    // in CRLF. The unchecked mobile(7) appended below is left out.
    in.SaveNumberFile = true;
    in.PhsRows = {TRecipientRow{QStringLiteral("01012345678"), true, 0}};
    in.MobileRows.append(TRecipientRow{mobile(7), false, 0});
    TStoreResult res;
    Recorder rec;
    ASSERT_TRUE(StoreMessage(db, in, 3, QString(), rec.ui(), res));
    ASSERT_FALSE(res.NumberFilePath.isEmpty());
    EXPECT_TRUE(res.NumberFilePath.startsWith(home.path() + QStringLiteral("Phone/")));
    QFile f(res.NumberFilePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), (mobile(0) + "\r\n" + mobile(1) + "\r\n01012345678\r\n").toUtf8());

    // No row checked: nothing stored.
    QSqlQuery(db).exec(QStringLiteral("delete from TSendSmsList"));
    for (auto& r : in.MobileRows)
        r.Checked = false;
    for (auto& r : in.PhsRows)
        r.Checked = false;
    in.SaveNumberFile = false;
    // With no checked row the call still succeeds, but it stores nothing and expects no messages.
    ASSERT_TRUE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(res.ExpectedCount, 0);

    // Empty text: refused at once.
    in.Text = QStringLiteral(" \r\n");
    EXPECT_FALSE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
}

TEST_F(StoreTest, AFailedPackageStoresNothingAndNamesTheNumbersNotSent)
{
    // The trigger aborts the insert of mobile(1500). That number falls in the second package of
    // page 1, after one package has already been written.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "create trigger boom before insert on TSendSmsPhoneList when new.FMobilephone='13800001500' "
        "begin select raise(abort,'disk says no'); end")));
    TStoreResult res;
    Recorder rec;
    TComposeInput in = bulkInput(2500, 2);
    // One number is blocked, so 2499 of the 2500 are reported as not stored.
    in.BlackList = {mobile(7)};
    EXPECT_FALSE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    // Whole or nothing: no package is kept to be sent while the form still lists its numbers.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList")).toInt(), 0);
    // Exactly one message. Its first \r-separated part is the reason, and it ends with
    // NotStoredText for the count, in its send (true) or draft (false) form.
    ASSERT_EQ(rec.msgs.size(), 1);
    // The user reads Chinese; the database's own words go to the error log.
    EXPECT_FALSE(rec.msgs[0].text.contains(QStringLiteral("disk says no"))) << rec.msgs[0].text.toStdString();
    EXPECT_TRUE(rec.msgs[0].text.endsWith(QLatin1Char('\r') + NotStoredText(2499, true)))
        << rec.msgs[0].text.toStdString();
    EXPECT_EQ(NotStoredText(2499, true),
              QStringLiteral("本次2499个号码未能保存，均未发送，号码仍在列表中，请稍后重新发送。"));
    EXPECT_EQ(rec.msgs[0].type, int(mtError));
    EXPECT_TRUE(res.Mobile.isEmpty());
    EXPECT_EQ(res.ExpectedCount, 0);
    // The reason shown to the user is logged after a fixed prefix, and the database's own error
    // text is logged as well.
    const QString why = rec.msgs[0].text.section(QLatin1Char('\r'), 0, 0);
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(
        QStringLiteral("Tfrm_SendSms.SendSmsStoreData 保存行业短信分页 Error ") + why));
    EXPECT_TRUE(ErrorLogLines().join('\n').contains(QStringLiteral("disk says no")));

    // A draft says so in its own words.
    rec.msgs.clear();
    // Folder 3 stores a draft, so the message ends with the draft form of the count text.
    EXPECT_FALSE(StoreMessage(db, in, 3, QString(), rec.ui(), res));
    ASSERT_EQ(rec.msgs.size(), 1);
    EXPECT_TRUE(rec.msgs[0].text.endsWith(NotStoredText(2499, false)));
    EXPECT_TRUE(rows().isEmpty());
}

// On a full disk the commit of the rows fails: the user reads that the disk is full.
// A message whose writes the database undid together with the whole transaction (as a
// full disk or an I/O error does): no later message is committed on its own behind the
// failed run, and the commit says the run failed.
TEST_F(StoreTest, AMessageThatTookTheTransactionWithItStopsTheRun)
{
    // raise(rollback) makes SQLite roll back the whole open transaction, not just this insert, so
    // the writer's first row is undone too.
    fx.exec("create trigger gone before insert on TSendSmsPhoneList when NEW.FMobilephone='13800000002' "
            "begin select raise(rollback, 'the transaction went'); end");
    TSmsRowWriter w(db);
    TListRowValues row;
    row.Text = QStringLiteral("t");
    // The first write succeeds inside the writer's transaction.
    EXPECT_NO_THROW(w.Write(row, {QStringLiteral("13800000001")}));
    EXPECT_THROW(w.Write(row, {QStringLiteral("13800000002")}), std::runtime_error);
    // Once the transaction is gone, every later Write throws instead of writing a row outside it,
    // and Commit reports the failure.
    EXPECT_THROW(w.Write(row, {QStringLiteral("13800000003")}), std::runtime_error);
    EXPECT_THROW(w.Commit(), std::runtime_error);
    // Nothing survives, not even the first row written.
    EXPECT_EQ(rows().size(), 0);
}

TEST(StoreOnAFullDisk, SaysTheDiskIsFull)
{
    TempHome home;
    DiskFullVfs disk(home.path());
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    TStoreResult res;
    Recorder rec;
    const TComposeInput in = bulkInput(300, 1);
    // Writes are refused only while the store runs. Refused() then shows that the VFS actually
    // turned some writes away.
    disk.SetFull(true);
    EXPECT_FALSE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    disk.SetFull(false);
    EXPECT_GT(disk.Refused(), 0);
    ASSERT_EQ(rec.msgs.size(), 1);
    // The first part of the message is the disk-full text.
    EXPECT_EQ(rec.msgs[0].text.section(QLatin1Char('\r'), 0, 0), QStringLiteral("磁盘已满，无法保存。"))
        << rec.msgs[0].text.toStdString();
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsList")).toInt(), 0);
    // With room again the same message is stored.
    rec.msgs.clear();
    // The same input succeeds once there is room: 300 numbers on one page give 300 phone rows.
    EXPECT_TRUE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList")).toInt(), 300);
}

TEST_F(StoreTest, RefusedPageRoomStoresNothing)
{
    TComposeInput in = bulkInput(2, 1);
    // A 70-character signature on every page fills the whole 70-character page and leaves no room
    // for the text.
    in.Pages.UseSignature = true;
    in.Pages.SignatureEveryPage = true;
    in.Pages.Signature = QString(70, QLatin1Char('s'));
    in.BlackList = {mobile(0)};
    TStoreResult res;
    Recorder rec;
    // The refusal comes before any write, so even the blocked mobile(0) gets no row.
    EXPECT_FALSE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    ASSERT_EQ(rec.msgs.size(), 1);
    EXPECT_EQ(rec.msgs[0].text, SignatureTooLongText);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(StoreTest, LongSmsUnitsAndMobListCount)
{
    // 30000 numbers reach the placeholder rule. The given SequenceId is stored in place of the
    // package count, and MobListCount is copied to all 30 rows.
    TComposeInput in = bulkInput(30000, 1);
    in.SequenceId = QStringLiteral("3");
    in.MobListCount = 2;
    in.Pages.WithPhs = false;
    TStoreResult res;
    Recorder rec;
    ASSERT_TRUE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    const QList<Row> r = rows();
    ASSERT_EQ(r.size(), 30);
    EXPECT_EQ(r[0].seq, QStringLiteral("3"));
    EXPECT_EQ(r[0].phones, 1);
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsList where FMobListCount=2")).toInt(), 30);
}

namespace {
// Adds 300 contacts, each named with a prefix plus i and given the phone mobile(i), in one
// transaction, and keeps their ids so message rows can link to real customers. FName is the only
// template field, under the display name used in the placeholder.
class PersonalStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1) values(:a1,:a2)"));
        for (int i = 0; i < 300; ++i) {
            q.bindValue(QStringLiteral(":a1"), QStringLiteral("客户") + QString::number(i));
            q.bindValue(QStringLiteral(":a2"), mobile(i));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            ids << q.lastInsertId().toInt();
        }
        ASSERT_TRUE(db.commit());
        fields.All = {QStringLiteral("FName")};
        fields.AllDisp = {QStringLiteral("姓名")};
    }
    // Builds a personal-mode (SendSmsMode 3) message: a name placeholder followed by textChars
    // repeated characters. It goes to the first contacts' numbers with their customer ids.
    TComposeInput input(int contacts, int textChars)
    {
        TComposeInput in;
        in.SendSmsMode = 3;
        in.Text = QStringLiteral("<%姓名%>") + QString(textChars, QChar(0x4E2D));
        in.SaveNumberFile = false;
        in.Fields = fields;
        for (int i = 0; i < contacts; ++i)
            in.MobileRows.append(TRecipientRow{mobile(i) + QStringLiteral("    客户"), true, ids[i]});
        return in;
    }
    QList<int> ids;
    TTemplateFields fields;
};
} // namespace

TEST_F(PersonalStoreTest, OverFiveHundredIsRefusedUnlessDraft)
{
    TComposeInput in = input(300, 70);  // two pages each: 300 + 300 > 500
    // mobile(0) is a recipient and is blocked; the other listed number is not a recipient.
    in.BlackList = {QStringLiteral("13999999999"), mobile(0)};
    TStoreResult res;
    Recorder rec;
    // Sending (folder 1) is refused with a warning before any write, even of the blocked row.
    EXPECT_FALSE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    ASSERT_EQ(rec.msgs.size(), 1);
    EXPECT_EQ(rec.msgs[0].text, QStringLiteral("个性短信每次发送不能超出500条！"));
    EXPECT_EQ(rec.msgs[0].type, int(mtWarning));
    EXPECT_TRUE(rows().isEmpty());  // not even the blocked row

    rec.msgs.clear();
    // As a draft (folder 3) the limit does not apply: 299 contacts × 2 pages = 598 personal rows,
    // plus the blocked row.
    ASSERT_TRUE(StoreMessage(db, in, 3, QString(), rec.ui(), res));
    EXPECT_TRUE(rec.msgs.isEmpty());
    const QList<Row> r = rows();
    ASSERT_EQ(r.size(), 1 + 598);
    EXPECT_EQ(r[0].folder, 5);
    EXPECT_EQ(r[0].text, in.Text);  // the blocked row keeps the template
    EXPECT_EQ(phones(r[0].id), QStringList{mobile(0)});
    EXPECT_EQ(res.ExpectedCount, 598);
    ASSERT_EQ(res.Personal.size(), 598);
    // The contact whose number is blocked gets no message: the first goes to the next contact.
    EXPECT_EQ(res.Personal[0].Numbers, mobile(1));
    EXPECT_TRUE(res.Personal[0].Text.startsWith(QStringLiteral("客户1")));
    EXPECT_EQ(fx.scalar(QStringLiteral("select count(*) from TSendSmsPhoneList where FMobilephone=:a1 and FFolderId<>5"),
                        {mobile(0)}).toInt(),
              0);
    // Personal[1] is the second page of contact 1, and its phone row carries that contact's name.
    EXPECT_EQ(fx.scalar(QStringLiteral("select FCustomerName from TSendSmsPhoneList where FSmsId=:a1"),
                        {res.Personal[1].Id}).toString(),
              QStringLiteral("客户1"));
}

TEST_F(PersonalStoreTest, LimitCountsPagesBeyondTheFirst)
{
    // Each case counts contacts × pages: 70 characters plus the name need two pages, 10 need one.
    struct Case { int contacts; int chars; bool ok; } cases[] = {
        {250, 70, true},   // 250 + 250 = 500
        {251, 70, false},  // 502
        {300, 10, true},   // one page each
    };
    for (const Case& c : cases) {
        TStoreResult res;
        Recorder rec;
        EXPECT_EQ(StoreMessage(db, input(c.contacts, c.chars), 1, QString(), rec.ui(), res), c.ok) << c.contacts;
        QSqlQuery(db).exec(QStringLiteral("delete from TSendSmsList"));
    }
}

TEST_F(PersonalStoreTest, TagsAndBadTemplate)
{
    TComposeInput in = input(2, 3);
    // For this one-page personal message, ptPlain puts 1/1 before the expanded contact name.
    in.Pages.TagIndex = ptPlain;
    TStoreResult res;
    Recorder rec;
    ASSERT_TRUE(StoreMessage(db, in, 1, QStringLiteral("2030-01-01 08:00:00"), rec.ui(), res));
    ASSERT_EQ(res.Personal.size(), 2);
    EXPECT_EQ(res.Personal[0].Text, QStringLiteral("1/1客户0中中中"));
    EXPECT_EQ(rows()[0].sch, QStringLiteral("2030-01-01 08:00:00"));

    // A placeholder with no matching display field is refused with the template syntax warning.
    in.Text = QStringLiteral("<%部门%>");
    EXPECT_FALSE(StoreMessage(db, in, 1, QString(), rec.ui(), res));
    EXPECT_EQ(rec.msgs.last().text, QStringLiteral("语法错误,部门替换字段不存在！(正确格式:<%替换字段%>)"));
}
