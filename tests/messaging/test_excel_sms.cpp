#include "messaging/ExcelSms.h"

#include "TempHome.h"
#include "core/LoginState.h"
#include "platform/SheetReader.h"
#include "platform/XlsWriter.h"

#include <QFile>
#include <QSignalSpy>
#include <QStringEncoder>
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {

class ExcelSms : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoginState().LongSmsSize = 191;
        LoginState().SmsSizeT = 58;
    }
    void TearDown() override { ResetLoginState(); }
};

QString chars(int n, QChar c = QChar(u'字'))
{
    return QString(n, c);
}

TEST_F(ExcelSms, PagesOfOneRow)
{
    struct Case {
        const char* name;
        QString number;
        int length;
        int tag;
        int pages;
        int firstChunk;  // characters of text on page 1, tag excluded
        QString firstTag;
    };
    const Case cases[] = {
        {"mobile 200, no tag", "13800138000", 200, ptNone, 2, 191, ""},
        {"PHS 60, no tag", "075512345678", 60, ptNone, 2, 58, ""},
        {"mobile 191, no tag: one page", "13800138000", 191, ptNone, 1, 191, ""},
        {"mobile 189, bracket tag: page length 186", "13800138000", 189, ptBracket, 2, 186, "(1/2)"},
        {"mobile 10, plain tag: one page tagged", "13800138000", 10, ptPlain, 1, 10, "1/1"},
        {"PHS 55, plain tag: page length 55", "01012345678", 55, ptPlain, 1, 55, "1/1"},
        {"PHS 56, plain tag", "01012345678", 56, ptPlain, 2, 55, "1/2"},
        {"empty text: no page", "13800138000", 0, ptBracket, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const QStringList pages = ExcelPersonSmsContent(chars(c.length), c.number, c.tag);
        ASSERT_EQ(pages.size(), c.pages) << c.name;
        if (c.pages == 0)
            continue;
        EXPECT_TRUE(pages[0].startsWith(c.firstTag)) << c.name;
        EXPECT_EQ(pages[0].size() - c.firstTag.size(), c.firstChunk) << c.name;
    }
}

TEST_F(ExcelSms, StoredPagesAndTotals)
{
    // Counted with the tag, stored as one untagged page when within LongSmsSize.
    const TExcelSmsRow row{"13800138000", chars(189), {}};
    EXPECT_EQ(ExcelSmsCount({row}, ptBracket), 2);
    EXPECT_EQ(ExcelStorePages(row, ptBracket), QStringList{chars(189)});
    const TExcelSmsRow longRow{"13800138000", QStringLiteral(" a") + chars(199) + QStringLiteral(" "), {}};
    const QStringList pages = ExcelStorePages(longRow, ptPlain);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].startsWith(QStringLiteral("1/2 a")));
    EXPECT_FALSE(pages[1].endsWith(QLatin1Char(' ')));  // trimmed
    const TExcelSmsRow phs{"075512345678", chars(60), {}};
    EXPECT_EQ(ExcelStorePages(phs, ptNone).size(), 2);

    // 250 rows of two pages: the 500 limit exactly; one more page is above it.
    QList<TExcelSmsRow> rows(250, TExcelSmsRow{"13800138000", chars(192), {}});
    EXPECT_EQ(ExcelSmsCount(rows, ptNone), ExcelSmsLimit);
    rows << TExcelSmsRow{"13912345678", QStringLiteral("x"), {}};
    EXPECT_EQ(ExcelSmsCount(rows, ptNone), ExcelSmsLimit + 1);
    EXPECT_EQ(ExcelTotalText(501), QStringLiteral("共有501条短信"));
}

TEST_F(ExcelSms, NoRoomOnAPageIsRefusedNotDivided)
{
    LoginState().SmsSizeT = 3;
    QString error;
    const QList<TExcelSmsRow> rows{{"13800138000", "abc", {}}, {"075512345678", "abc", {}}};
    EXPECT_EQ(ExcelSmsCount(rows, ptNone, &error), 2);
    EXPECT_EQ(ExcelSmsCount(rows, ptPlain, &error), -1);  // 3 - 3 = 0
    EXPECT_EQ(error, PageSizeInvalidText);
    EXPECT_THROW(ExcelStorePages(TExcelSmsRow{"075512345678", "abcd", {}}, ptBracket), std::invalid_argument);
}

TEST_F(ExcelSms, RowsCutTextOnWholeCharactersAndLockWhileRunning)
{
    TExcelSmsRows m;
    m.SetConWidth(2 * 5);  // ten GBK bytes
    m.Append({{"13800138000", QStringLiteral("一二三四五六"), {}}, {"13912345678", QStringLiteral("abcdefghi一二"), {}}});
    EXPECT_EQ(m.Row(0).scon, QStringLiteral("一二三四五"));
    EXPECT_EQ(m.Row(1).scon, QStringLiteral("abcdefghi"));  // the tenth byte would split 一
    EXPECT_FALSE(m.flags(m.index(0, TExcelSmsRows::ColPhone)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, TExcelSmsRows::ColCon)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.setData(m.index(0, TExcelSmsRows::ColDate), QStringLiteral("2027-01-02 03:04:05")));
    EXPECT_EQ(m.data(m.index(0, TExcelSmsRows::ColDate)).toString(), QStringLiteral("2027-01-02 03:04:05"));
    m.SetLocked(true);
    EXPECT_FALSE(m.setData(m.index(0, TExcelSmsRows::ColCon), QStringLiteral("changed")));
    EXPECT_FALSE(m.flags(m.index(0, TExcelSmsRows::ColCon)) & Qt::ItemIsEditable);
    m.SetLocked(false);

    // A large batch goes in with one insert signal; many removals with one reset.
    QList<TExcelSmsRow> many(30000, TExcelSmsRow{"13800138000", "x", {}});
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    m.Append(many);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(m.Count(), 30002);
    QList<int> drop;
    for (int i = 2; i < 30002; i += 2)
        drop << i;
    drop << 1 << 1;
    m.RemoveRowsAt(drop);
    EXPECT_EQ(m.Count(), 30002 - 15000 - 1);
    EXPECT_EQ(m.Row(0).sphone, QStringLiteral("13800138000"));
}

TEST_F(ExcelSms, NewNumbersSplitAtCommasAndBlanks)
{
    EXPECT_EQ(ExcelSplitNumbers(QStringLiteral(" 13800138000,13912345678 075512345678\r\n01012345678,,")),
              (QStringList{"13800138000", "13912345678", "075512345678", "01012345678"}));
    QString msg;
    EXPECT_TRUE(ExcelBadNumber({"13800138000", "075512345678"}, &msg).isEmpty());
    EXPECT_EQ(ExcelBadNumber(ExcelSplitNumbers(QStringLiteral("13800138000,138 00138000")), &msg),
              QStringLiteral("138"));
    EXPECT_EQ(msg, QStringLiteral("手机号码:138为非法号码！"));
    EXPECT_EQ(ExcelBadNumber({"0755123"}, &msg), QStringLiteral("0755123"));
    EXPECT_EQ(msg, QStringLiteral("小灵通号码:0755123为非法号码！"));
}

// --- import ---------------------------------------------------------------------

int itemOf(const TExcelSmsImport& imp, const QString& caption)
{
    for (int i = 0; i < imp.Columns.size(); ++i)
        if (imp.Columns[i].Caption == caption)
            return i;
    return -1;
}

void map(TExcelSmsImport& imp, const QString& caption, int field)
{
    const int i = itemOf(imp, caption);
    ASSERT_GE(i, 0) << caption.toStdString();
    imp.SetChecked(i, true);
    QString msg;
    ASSERT_TRUE(imp.SetField(i, field, &msg)) << msg.toStdString();
}

QStringList flat(const QList<TExcelSmsRow>& rows)
{
    QStringList out;
    for (const TExcelSmsRow& r : rows)
        out << r.sphone + QLatin1Char('|') + r.scon + QLatin1Char('|') + ExcelSmsTimeText(r.sdate);
    return out;
}

class ExcelSmsImportTest : public ExcelSms, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExcelSmsImportTest, SheetFromB3ReadsTheCheckedColumnsWhereTheyAre)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath(QStringLiteral("spreadsheets/") + GetParam()))) << r.errorText().toStdString();
    const int sheet = int(r.sheetNames().indexOf(QStringLiteral("号码")));
    ASSERT_GE(sheet, 0);
    ASSERT_TRUE(r.selectSheet(sheet));
    TExcelSmsImport imp;
    imp.Load(r);
    ASSERT_EQ(imp.Columns.size(), 3);  // A to C; A is empty
    EXPECT_EQ(imp.RangeStartsAtA, 2);
    EXPECT_EQ(imp.Columns[0].Caption, QStringLiteral("F1"));
    EXPECT_EQ(imp.Columns[1].FirstValue, QStringLiteral("号码"));
    EXPECT_EQ(imp.Columns[1].SecondValue, QStringLiteral("13800138000"));
    EXPECT_EQ(imp.Columns[2].FirstValue, QStringLiteral("短信内容"));

    // Mapped F2 (B) and F3 (C): B and C are read, not the first two columns.
    map(imp, "F2", efPhone);
    map(imp, "F3", efContent);
    const QStringList expected{"13800138000|您好，张先生|", "075512345678|周末愉快|", "13912345678|会议改到下午三点|"};
    EXPECT_EQ(flat(imp.ReadRows(r, true)), expected);
    // Without the title box the title row is a record whose number is no number: skipped.
    int skipped = 0;
    EXPECT_EQ(flat(imp.ReadRows(r, false, &skipped)), expected);
    EXPECT_EQ(skipped, 1);

    // A second column for the text is refused; mapping the empty column A as number reads nothing.
    QString msg;
    imp.SetChecked(0, true);
    EXPECT_FALSE(imp.SetField(0, efContent, &msg));
    EXPECT_EQ(msg, QStringLiteral("您所选的数据库字段已经与其它的EXCEL字段对应！"));
    int item = -1;
    EXPECT_EQ(imp.Check(&item), TExcelSmsImport::TCheck::Unmapped);
    EXPECT_EQ(item, 0);
    imp.SetChecked(1, false);  // unchecking clears B's mapping
    EXPECT_EQ(imp.Columns[1].Field, efNone);
    ASSERT_TRUE(imp.SetField(0, efPhone, &msg));
    EXPECT_TRUE(imp.ReadRows(r, true).isEmpty());
    for (int i = 0; i < imp.Columns.size(); ++i)
        imp.SetChecked(i, false);
    EXPECT_EQ(imp.Check(&item), TExcelSmsImport::TCheck::NoneChecked);
}

TEST_P(ExcelSmsImportTest, DateCellsKeepTheirTimeOthersLeaveNone)
{
    TSheetReader r;
    ASSERT_TRUE(r.open(FixturePath(QStringLiteral("spreadsheets/") + GetParam())));
    ASSERT_TRUE(r.selectSheet(int(r.sheetNames().indexOf(QStringLiteral("通讯录")))));
    TExcelSmsImport imp;
    imp.Load(r);
    EXPECT_EQ(imp.RangeStartsAtA, 1);
    map(imp, "F2", efPhone);    // 手机
    map(imp, "F1", efContent);  // 姓名
    map(imp, "F4", efTime);     // 生日
    int skipped = 0;
    // 王五 has no number, 赵六 ten digits; Smith's "不是日期" does not convert.
    EXPECT_EQ(flat(imp.ReadRows(r, true, &skipped)),
              (QStringList{"13800138000|张三|1990-03-07 00:00:00", "13912345678|李四|1985-12-31 00:00:00",
                           "01012345678|Smith John|"}));
    EXPECT_EQ(skipped, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExcelSmsImportTest, ::testing::Values("contacts.xls", "contacts.xlsx"));

TEST_F(ExcelSms, CsvWithQuotesTimesCutTextsAndAnAwkwardName)
{
    TempHome home;
    LoginState().LongSmsSize = 191;
    LoginState().SmsSizeT = 58;
    const QString longText = chars(250);
    const QString csv = QStringLiteral("号码,\"内容, 带逗号\",时间\r\n"
                                       "13800138000,\"他说\"\"你好\"\"\",2027-01-02 08:30\r\n"
                                       "075512345678,%1,2027-01-03\r\n"
                                       "13912345678,%1,明天\r\n"
                                       "1391234567,十位号码,\r\n"
                                       "13700000000,,2027-01-02 08:30:00\r\n")
                            .arg(longText);
    for (const bool gbk : {false, true}) {
        const QString name = gbk ? QStringLiteral("it's [a] file.csv") : QStringLiteral("名单'].csv");
        QByteArray bytes = gbk ? QByteArray(QStringEncoder("GBK").encode(csv)) : csv.toUtf8();
        home.writeFile(name, bytes);
        TSheetReader r;
        ASSERT_TRUE(r.open(home.file(name))) << r.errorText().toStdString();
        TExcelSmsImport imp;
        imp.Load(r);
        ASSERT_EQ(imp.Columns.size(), 3);
        EXPECT_EQ(imp.Columns[1].FirstValue, QStringLiteral("内容, 带逗号"));
        map(imp, "F3", efTime);
        map(imp, "F1", efPhone);
        map(imp, "F2", efContent);
        const QList<TExcelSmsRow> rows = imp.ReadRows(r, true);
        ASSERT_EQ(rows.size(), 3) << name.toStdString();
        EXPECT_EQ(flat(rows)[0], QStringLiteral("13800138000|他说\"你好\"|2027-01-02 08:30:00"));
        EXPECT_EQ(rows[1].scon, chars(58));  // PHS: cut to SmsSizeT
        EXPECT_EQ(ExcelSmsTimeText(rows[1].sdate), QStringLiteral("2027-01-03 00:00:00"));
        EXPECT_EQ(rows[2].scon, chars(191));  // mobile: cut to LongSmsSize
        EXPECT_FALSE(rows[2].sdate.isValid());
    }
}

TEST_F(ExcelSms, DamagedFileIsRefused)
{
    TempHome home;
    home.writeFile("bad.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really", 20));
    home.writeFile("bad.xlsx", QByteArray("PK\x03\x04 broken zip"));
    for (const char* name : {"bad.xls", "bad.xlsx"}) {
        TSheetReader r;
        EXPECT_FALSE(r.open(home.file(name))) << name;
        EXPECT_FALSE(r.errorText().isEmpty()) << name;
    }
}

TEST_F(ExcelSms, SheetNameWithQuoteIsReadByPosition)
{
    TempHome home;
    TXlsWriter w;
    const int s = w.addSheet(QStringLiteral("客户'名单"));
    w.setText(s, 2, 3, QStringLiteral("13800138000"));
    w.setText(s, 2, 4, QStringLiteral("您好"));
    ASSERT_TRUE(w.save(home.file("q.xls")));
    TSheetReader r;
    ASSERT_TRUE(r.open(home.file("q.xls"))) << r.errorText().toStdString();
    EXPECT_EQ(r.sheetNames(), QStringList{QStringLiteral("客户'名单")});
    TExcelSmsImport imp;
    imp.Load(r);
    ASSERT_EQ(imp.Columns.size(), 4);
    map(imp, "F3", efPhone);
    map(imp, "F4", efContent);
    EXPECT_EQ(flat(imp.ReadRows(r, false)), QStringList{"13800138000|您好|"});
}

} // namespace
