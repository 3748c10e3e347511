// The send records: deleting rows and their package copies, emptying a box,
// the packet numbers, the list export and paths that lead out of SendLog.
#include "GatewaySim.h"
#include "MmsFixture.h"

#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsTables.h"
#include "platform/SheetReader.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>
#include <vector>

using namespace Zimbrel;

namespace {
class Records : public ::testing::Test {
protected:
    QSqlDatabase db() { return fx.dm->MainCon; }
    qint64 scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec() || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }
    // A package copy under SendLog (or anywhere below the data folder).
    QString file(const QString& rel)
    {
        fx.home.writeFile(rel, "PK-package");
        return AppPath() + rel;
    }
    // A log row with numbers of its own packet; returns its sign.
    QString row(int box, const QString& path, int numbers = 3)
    {
        const QString sign = QUuid::createUuid().toString(QUuid::WithBraces);
        for (int i = 0; i < numbers; ++i)
            ExecSql(db(), "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, :a2)",
                    {QString("1391000%1").arg(++serial_, 4, 10, QChar('0')), sign});
        ExecSql(db(), "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) values (:a1, :a2, :a3, :a4)",
                {numbers, path, sign, box});
        return sign;
    }
    qint64 numbersOf(const QString& sign)
    {
        return scalar("select count(*) from Vemra_MmsTelLst where TelPacketSign=?", {sign});
    }
    TMmsRecord recordOf(const QString& sign)
    {
        for (int box = 0; box < 4; ++box)
            for (const TMmsRecord& r : OpenSendRecord(db(), box))
                if (r.TelPacketSign == sign)
                    return r;
        return {};
    }
    MmsFixture fx;
    int serial_ = 0;
};
} // namespace

TEST(RecordsSend, ThreePacketsShareOnePackageUntilTheLastRowGoes)
{
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    TSms_API& api = *fx.dm->Api();
    api.UserName = "demo";
    api.Password = "demo123";
    api.DomainName = sim.HostPort();
    sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
    fx.home.writeFile("Temp/1.txt", "hello");
    QStringList numbers;
    for (int i = 0; i < 2500; ++i)
        numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    TMmsSender sender(api, fx.dm->MainCon);
    const TMmsSendSummary sum = sender.Send(numbers, "demo/x/1.smil~t", QDateTime::currentDateTime());
    ASSERT_EQ(sum.Ok, 2500);

    const QList<TMmsRecord> rows = OpenSendRecord(fx.dm->MainCon, 2);
    ASSERT_EQ(rows.size(), 3);
    // Newest first: the last packet (500 numbers) leads.
    EXPECT_EQ(rows[0].TelCount, 500);
    EXPECT_EQ(rows[2].TelCount, 1000);
    const QString package = ExistingSendLogFile(rows[0].TMmsPath);
    ASSERT_FALSE(package.isEmpty());
    EXPECT_EQ(PacketNumbers(fx.dm->MainCon, rows[2].TelPacketSign).mid(0, 2), numbers.mid(0, 2));

    ASSERT_TRUE(DeleteSendRecord(fx.dm->MainCon, rows[0]));
    EXPECT_FALSE(IsLastUseOfTms(fx.dm->MainCon, rows[1].TMmsPath));
    ASSERT_TRUE(DeleteSendRecord(fx.dm->MainCon, rows[1]));
    EXPECT_TRUE(QFile::exists(package));
    EXPECT_TRUE(PacketNumbers(fx.dm->MainCon, rows[0].TelPacketSign).isEmpty());
    EXPECT_EQ(PacketNumbers(fx.dm->MainCon, rows[2].TelPacketSign).size(), 1000);
    ASSERT_TRUE(DeleteSendRecord(fx.dm->MainCon, rows[2]));
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_TRUE(OpenSendRecord(fx.dm->MainCon, 2).isEmpty());
}

TEST_F(Records, ClearingTheFailedBoxLeavesTheOthers)
{
    const QString shared = "SendLog/20261215/10000001.Tms";
    const QString own = "SendLog/20261215/10000002.Tms";
    file(shared);
    file(own);
    const QString sent = row(2, shared);
    const QString outbox = row(0, "SendLog/20261215/10000003.Tms");
    row(3, shared);
    row(3, own);
    row(3, own);
    row(3, ""); // a row without a package

    const TClearResult r = ClearSendRecords(db(), 3);
    EXPECT_EQ(r.Cleared, 4);
    EXPECT_EQ(r.LeftBehind, 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog where SendSign=3"), 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog"), 2);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst"), 6);
    EXPECT_EQ(numbersOf(sent), 3);
    EXPECT_EQ(numbersOf(outbox), 3);
    EXPECT_TRUE(QFile::exists(AppPath() + shared)); // still named by a sent row
    EXPECT_FALSE(QFile::exists(AppPath() + own));
}

TEST_F(Records, ClearingTakesEachPackageWithTheLastRowThatNamesIt)
{
    // Packages named by several rows of the box, by rows of other boxes too, with
    // blanks around the name or a Windows separator, or missing on disk.
    struct Case {
        const char* name;
        const char* file;                // the package on disk ("" for none)
        std::vector<const char*> inBox;  // how the failed box's rows name it
        std::vector<int> otherBoxes;     // rows of other boxes naming it as file
        bool removed;
    } cases[] = {
        {"three rows of the box", "SendLog/20261217/a.Tms", {"SendLog/20261217/a.Tms", "SendLog/20261217/a.Tms",
                                                             "SendLog/20261217/a.Tms"}, {}, true},
        {"also named by a sent row", "SendLog/20261217/b.Tms", {"SendLog/20261217/b.Tms", "SendLog/20261217/b.Tms"},
         {2}, false},
        {"also named by the outbox", "SendLog/20261217/c.Tms", {"SendLog/20261217/c.Tms"}, {0}, false},
        {"blanks around the name", "SendLog/20261217/d.Tms", {" SendLog/20261217/d.Tms ", "SendLog/20261217/d.Tms"},
         {}, true},
        {"blanks, and named by a draft", "SendLog/20261217/e.Tms", {"  SendLog/20261217/e.Tms"}, {1}, false},
        {"a Windows row", "SendLog/20261217/f.Tms", {"SendLog\\20261217\\f.Tms"}, {}, true},
        {"one row", "SendLog/20261217/g.Tms", {"SendLog/20261217/g.Tms"}, {}, true},
        {"no file on disk", "", {"SendLog/20261217/h.Tms", "SendLog/20261217/h.Tms"}, {}, true},
        {"a tab after the name, named by a sent row", "SendLog/20261217/i.Tms", {"SendLog/20261217/i.Tms\t"}, {2},
         false},
        {"a blank and a tab after the name", "SendLog/20261217/j.Tms", {"SendLog/20261217/j.Tms \t"}, {0}, false},
        {"a tab, then the last row", "SendLog/20261217/k.Tms", {"SendLog/20261217/k.Tms\t", "SendLog/20261217/k.Tms"},
         {}, true},
    };
    QStringList keptSigns;
    for (const Case& c : cases) {
        if (*c.file)
            file(c.file);
        for (int box : c.otherBoxes)
            keptSigns << row(box, c.file);
    }
    // The box's rows interleaved across the cases, as sends of different days mix.
    for (size_t k = 0; k < 3; ++k)
        for (const Case& c : cases)
            if (k < c.inBox.size())
                row(3, QString::fromUtf8(c.inBox[k]));
    const qint64 boxRows = scalar("select count(*) from Vemra_MmsSendLog where SendSign=3");

    const TClearResult r = ClearSendRecords(db(), 3);
    EXPECT_EQ(r.Cleared, boxRows);
    EXPECT_EQ(r.LeftBehind, 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog where SendSign=3"), 0);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog"), keptSigns.size());
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst"), 3 * keptSigns.size());
    for (const QString& sign : keptSigns)
        EXPECT_EQ(numbersOf(sign), 3);
    for (const Case& c : cases)
        if (*c.file)
            EXPECT_EQ(QFile::exists(AppPath() + c.file), !c.removed) << c.name;
}

TEST_F(Records, EveryBoxClearedStartsTheNumbersAtOne)
{
    for (int box = 0; box < 4; ++box)
        row(box, "SendLog/20261215/1000000" + QString::number(box) + ".Tms", 5);
    ASSERT_GT(scalar("select max(ID) from Vemra_MmsTelLst"), 1);
    for (int box = 0; box < 4; ++box)
        ClearSendRecords(db(), box);
    EXPECT_TRUE(TableIsEmpty(db(), MmsTelLstTable));
    ExecSql(db(), "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values ('13912345678', '{x}')");
    EXPECT_EQ(scalar("select ID from Vemra_MmsTelLst"), 1);
}

TEST_F(Records, AFailingDeleteStillEndsTheClearing)
{
    // A row whose delete fails, and one whose numbers cannot be deleted: each
    // stays whole (row, numbers and package), the others go, and the walk ends.
    struct Case {
        const char* name;
        const char* trigger;
    } cases[] = {
        {"row", "create trigger keep before delete on Vemra_MmsSendLog when old.TelCount=7 "
                "begin select raise(abort, 'kept'); end"},
        {"numbers", "create trigger keep before delete on Vemra_MmsTelLst when old.MobilePhone like '%7' "
                    "begin select raise(abort, 'kept'); end"},
    };
    for (const Case& c : cases) {
        ExecSql(db(), "delete from Vemra_MmsSendLog");
        ExecSql(db(), "delete from Vemra_MmsTelLst");
        serial_ = 0;
        const QString path = "SendLog/20261216/1.Tms";
        file(path);
        row(3, path, 2);
        const QString kept = row(3, path, 7); // holds 13910000007 and has TelCount 7
        row(3, path, 1);
        ExecSql(db(), c.trigger);
        const TClearResult r = ClearSendRecords(db(), 3);
        ExecSql(db(), "drop trigger keep");
        EXPECT_EQ(r.Cleared, 2) << c.name;
        EXPECT_EQ(r.LeftBehind, 1) << c.name;
        const QList<TMmsRecord> left = OpenSendRecord(db(), 3);
        ASSERT_EQ(left.size(), 1) << c.name;
        EXPECT_EQ(left[0].TelPacketSign, kept);
        EXPECT_EQ(numbersOf(kept), 7) << c.name;
        EXPECT_TRUE(QFile::exists(AppPath() + path)) << c.name;
        EXPECT_EQ(LeftBehindText(r.LeftBehind), "有1条记录未能删除！");
    }
}

// A box the clearing goes through in several chunks (rows that count many numbers
// make a chunk each): a failing row stays whole whichever chunk holds it, the package
// goes with the last row naming it even when that row is in a later chunk, and the
// progress ends at the box's size.
TEST_F(Records, ABoxOfSeveralChunksKeepsTheRules)
{
    struct Case {
        const char* name;
        int failing;       // the row whose delete fails (-1: none)
        bool packageKept;  // the shared package after the clearing
    } const cases[] = {
        {"no row fails", -1, false},
        {"the first row fails", 0, true},
        {"a row of a later chunk fails", 2, true},
        {"the last row fails", 3, true},
    };
    const QString path = "SendLog/20261218/1.Tms";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExecSql(db(), "delete from Vemra_MmsSendLog");
        ExecSql(db(), "delete from Vemra_MmsTelLst");
        file(path);
        QStringList signs;
        for (int r = 0; r < 4; ++r)
            signs << row(3, path, 2);
        // Each row counts far more numbers than one chunk takes.
        ExecSql(db(), "update Vemra_MmsSendLog set TelCount=2000000");
        if (c.failing >= 0)
            ExecSql(db(), "create trigger keep before delete on Vemra_MmsSendLog when old.TelPacketSign='" +
                              signs[c.failing] + "' begin select raise(abort, 'kept'); end");
        QList<int> seen;
        const TClearResult r = ClearSendRecords(db(), 3, [&](int done, int total) {
            EXPECT_EQ(total, 4);
            seen << done;
        });
        if (c.failing >= 0)
            ExecSql(db(), "drop trigger keep");
        EXPECT_EQ(r.Cleared, c.failing >= 0 ? 3 : 4);
        EXPECT_EQ(r.LeftBehind, c.failing >= 0 ? 1 : 0);
        for (int k = 0; k < signs.size(); ++k)
            EXPECT_EQ(numbersOf(signs[k]), k == c.failing ? 2 : 0) << k;
        EXPECT_EQ(scalar("select count(*) from Vemra_MmsSendLog"), c.failing >= 0 ? 1 : 0);
        EXPECT_EQ(QFile::exists(AppPath() + path), c.packageKept);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), 4);
    }
}

// A delete that takes the whole transaction with it (as a full disk or an I/O error
// does): the count says exactly what went and what stays, and nothing after it is
// deleted row by row on its own.
TEST_F(Records, ATransactionLostHalfwaySaysWhatIsLeft)
{
    const QString path = "SendLog/20261216/1.Tms";
    file(path);
    row(3, path, 2);
    row(3, path, 7);
    row(3, path, 1);
    ExecSql(db(), "create trigger keep before delete on Vemra_MmsTelLst when old.MobilePhone like '%7' "
                  "begin select raise(rollback, 'gone'); end");
    const TClearResult r = ClearSendRecords(db(), 3);
    ExecSql(db(), "drop trigger keep");
    const qint64 left = scalar("select count(*) from Vemra_MmsSendLog where SendSign=3");
    EXPECT_EQ(r.LeftBehind, left);
    EXPECT_EQ(r.Cleared, 3 - left);
    EXPECT_EQ(scalar("select count(*) from Vemra_MmsTelLst"), 10) << "every row left keeps its numbers";
    EXPECT_TRUE(QFile::exists(AppPath() + path));
}

TEST_F(Records, PathsLeadingOutOfSendLogNameNoFile)
{
    const QString victim = file("victim.Tms");
    file("Temp/x.Tms");
    QDir().mkpath(SendLogPath() + "20261215");
    ASSERT_TRUE(QFile::link(victim, SendLogPath() + "20261215/link.Tms"));
    const QString outside[] = {"../victim.Tms",         "SendLog/../victim.Tms", "SendLog\\..\\victim.Tms",
                               victim,                  "Temp/x.Tms",            "SendLog",
                               "SendLog/./../victim.Tms", "SendLog/20261215/link.Tms"};
    for (const QString& p : outside) {
        EXPECT_TRUE(ExistingSendLogFile(p).isEmpty()) << p.toStdString();
        const QString sign = row(0, p);
        ASSERT_TRUE(DeleteSendRecord(db(), recordOf(sign))) << p.toStdString();
        row(0, p);
    }
    const TClearResult r = ClearSendRecords(db(), 0);
    EXPECT_EQ(r.LeftBehind, 0);
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(QFile::exists(AppPath() + "Temp/x.Tms"));

    // What the program writes, and what a Windows row holds, lead in.
    const QString real = file("SendLog/20261215/10203045.Tms");
    EXPECT_EQ(ExistingSendLogFile(" SendLog/20261215/10203045.Tms "), real);
    EXPECT_EQ(ExistingSendLogFile("SendLog\\20261215\\10203045.Tms"), real);
}

TEST_F(Records, LastUseCountsTheRowsNamingThePath)
{
    const QString p = "SendLog/20261215/1.Tms";
    EXPECT_TRUE(IsLastUseOfTms(db(), p)); // no row
    row(0, p);
    EXPECT_TRUE(IsLastUseOfTms(db(), p));
    row(2, " " + p);
    EXPECT_FALSE(IsLastUseOfTms(db(), p));
    // Rows naming one package however their paths are spelt.
    const QString q = "SendLog/20261215/2.Tms";
    row(0, q);
    EXPECT_TRUE(IsLastUseOfTms(db(), q));
    row(3, "SendLog\\20261215\\2.Tms\t");
    EXPECT_FALSE(IsLastUseOfTms(db(), q));
    EXPECT_FALSE(IsLastUseOfTms(db(), q + " \t"));
    row(3, "SendLog/20261215/12.Tms"); // another package whose name holds this one's
    EXPECT_TRUE(IsLastUseOfTms(db(), "SendLog/20261215/12.Tms"));
    ExecSql(db(), "drop table Vemra_MmsSendLog");
    EXPECT_FALSE(IsLastUseOfTms(db(), p)); // nothing counted: the file stays
}

TEST_F(Records, PacketNumbersAreSearchedForWhatTheyContain)
{
    const QString sign = row(0, "", 12); // 13910000001 .. 13910000012
    ExecSql(db(), "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values ('1391_00%', :a1)", {sign});
    struct Case {
        QString text;
        QStringList found;
    } cases[] = {
        {"0001", {"13910000001", "13910000010", "13910000011", "13910000012"}},
        {"12", {"13910000012"}},
        {"_", {"1391_00%"}},
        {"%", {"1391_00%"}},
        {"139200", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PacketNumbers(db(), sign, c.text), c.found) << c.text.toStdString();
    EXPECT_EQ(PacketNumbers(db(), sign).size(), 13);
    EXPECT_TRUE(PacketNumbers(db(), "{other}").isEmpty());
}

TEST_F(Records, ListExportIsASpreadsheetWithItsTitleRow)
{
    TMmsRecord one;
    one.TelCount = 1;
    one.MobilePhone = " 13912345678 ";
    one.SendTime = "2026-12-15 10:20:30";
    TMmsRecord many;
    many.TelCount = 1000;
    many.MobilePhone = "0";
    many.ClientName = "张三";
    many.SendTime = "2026-12-14 08:00:00";
    const QString path = fx.home.file("list.xls");
    ASSERT_TRUE(ExportSendList(path, {one, many}));
    TSheetReader x;
    ASSERT_TRUE(x.open(path)) << x.errorText().toStdString();
    const QStringList expected[] = {{"条数", "手机号", "姓名", "发送时间"},
                                    {"1", "13912345678", "", "2026-12-15 10:20:30"},
                                    {"1000", "0", "张三", "2026-12-14 08:00:00"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(x.text(r + 1, c + 1), expected[r][c]) << r << "," << c;
    EXPECT_EQ(x.cell(2, 2).kind, TCellKind::Text); // a number keeps its digits
    EXPECT_EQ(x.usedRange().lastRow, 3);

    EXPECT_EQ(WithExtension("list", ".xls"), "list.xls");
    EXPECT_EQ(WithExtension("LIST.XLS", ".xls"), "LIST.XLS");
    EXPECT_EQ(WithExtension("a.Tms", ".Tms"), "a.Tms");
}

// A send killed between its package copy and its rows leaves a copy no row names;
// only such copies, of the send's own naming and not written just now, go.
TEST_F(Records, OnlyUnnamedSendCopiesAreRemoved)
{
    struct Case {
        const char* rel;
        const char* namedAs; // the row's TMmsPath, or none
        bool young;
        bool removed;
    } cases[] = {
        {"SendLog/20261201/10203045.Tms", nullptr, false, true},
        {"SendLog/20261201/10203046.Tms.part", nullptr, false, true}, // a copy the kill cut short
        {"SendLog/20261201/10203055.Tms.part.aB3xYz", nullptr, false, true}, // the archive writer's own unfinished file
        {"SendLog/20261201/10203056.Tms.part.Q1w2E3", nullptr, true, false},
        {"SendLog/20261201/10203057.Tms.part.a-b", nullptr, false, false},
        {"SendLog/20261202/102030456.Tms", nullptr, false, true},
        {"SendLog/20261201/10203047.Tms", "SendLog/20261201/10203047.Tms", false, false},
        {"SendLog/20261201/10203048.Tms", " SendLog\\20261201\\10203048.Tms ", false, false},
        {"SendLog/20261201/10203049.Tms", "sendlog/20261201/10203049.TMS", false, false},
        {"SendLog/20261201/10203050.Tms", nullptr, true, false}, // a send elsewhere is storing its rows
        {"SendLog/20261201/notes.txt", nullptr, false, false},
        {"SendLog/20261201/1.Tms", nullptr, false, false},
        {"SendLog/20261201/10203051.Tms.bak", nullptr, false, false},
        {"SendLog/mine/10203052.Tms", nullptr, false, false},
        {"SendLog/10203053.Tms", nullptr, false, false},
        {"MmsDepot/10203054.Tms", nullptr, false, false},
    };
    const QDateTime now = QDateTime::currentDateTime();
    int expected = 0;
    for (const Case& c : cases) {
        const QString f = file(c.rel);
        if (!c.young) {
            QFile h(f);
            ASSERT_TRUE(h.open(QIODevice::ReadWrite));
            ASSERT_TRUE(h.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime));
        }
        if (c.namedAs)
            row(2, c.namedAs);
        expected += c.removed;
    }
    // Rows that cannot be read name nothing for sure: nothing goes.
    ExecSql(db(), "alter table Vemra_MmsSendLog rename to Kept");
    EXPECT_EQ(RemoveOrphanSendCopies(db(), now.addSecs(-600)), 0);
    for (const Case& c : cases)
        EXPECT_TRUE(QFile::exists(AppPath() + c.rel)) << c.rel;
    ExecSql(db(), "alter table Kept rename to Vemra_MmsSendLog");

    EXPECT_EQ(RemoveOrphanSendCopies(db(), now.addSecs(-600)), expected);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(AppPath() + c.rel), !c.removed) << c.rel;
}
