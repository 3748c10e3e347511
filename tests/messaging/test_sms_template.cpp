/*
 * Tests the template code. ExpAnalyse checks the placeholder syntax of a text. GetReplaceStr
 * compiles a text into literals and column names, and ExpandTemplate fills the compiled form from
 * a column lookup. GetAllSms runs that fill against the TCustomer table for a list of contact ids.
 * The table-driven tests push each case through the same path, and GetAllSmsTest builds a
 * three-contact in-memory SQLite table for the database step.
 */
#include "messaging/SmsTemplate.h"

#include "TempHome.h"

#include <QSqlError>
#include <QSqlQuery>
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {
// Three contact columns and their display names, paired by position. Templates refer to fields by
// these display names; 姓 and 名 are not in the list but still resolve, as the expansion cases show.
TTemplateFields sampleFields()
{
    TTemplateFields f;
    f.All = QStringList{QStringLiteral("FName"), QStringLiteral("FCompany"), QStringLiteral("FCarrer")};
    f.AllDisp = QStringList{QStringLiteral("姓名"), QStringLiteral("公司"), QStringLiteral("职位")};
    return f;
}

// Collects every message ExpAnalyse shows and answers mrOk.
struct Recorder {
    QList<TMsgRecord> msgs;
    TAskFn fn()
    {
        return [this](const TMsgRecord& r) {
            msgs << r;
            return int(mrOk);
        };
    }
};

// Compiles tpl against f, then expands it with a lookup that returns the contact's value for a
// column, or an empty string when the map lacks it.
QString expand(const QString& tpl, const TTemplateFields& f, const QMap<QString, QString>& contact)
{
    return ExpandTemplate(GetReplaceStr(tpl, f), [&](const QString& c) { return contact.value(c); });
}
} // namespace

TEST(ExpAnalyse, WarningTable)
{
    // Every syntax error message ends with this format hint.
    const QString hint = QStringLiteral("(正确格式:<%替换字段%>)");
    struct Case {
        QString text;
        int mode;
        bool ok;
        QString msg;  // empty: no message
        int type;
    } cases[] = {
        {QStringLiteral("尊敬的<%姓名%>您好"), 2, true, QString(), 0},
        {QStringLiteral("尊敬的<%姓名%>您好"), 1, true, QStringLiteral("语法正确！"), mtInformation},
        {QStringLiteral("<%姓%><%名%>，<% 公司 %>"), 2, true, QString(), 0},
        {QStringLiteral("没有替换字段"), 1, true, QStringLiteral("语法正确！"), mtInformation},
        {QStringLiteral("没有替换字段"), 2, true, QString(), 0},
        {QStringLiteral("<%姓\r\n%>好"), 2, true, QString(), 0},
        {QStringLiteral("a%>b<%姓%>"), 2, false, QStringLiteral("语法错误,%><%格式不正确") + hint, mtWarning},
        {QStringLiteral("<%姓名%>x%>y<%"), 2, false, QStringLiteral("语法错误,%><%格式不正确") + hint, mtWarning},
        {QStringLiteral("您好<%部门%>"), 1, false, QStringLiteral("语法错误,部门替换字段不存在！") + hint, mtWarning},
        {QStringLiteral("<%>"), 2, false, QStringLiteral("语法错误,替换字段不存在！") + hint, mtWarning},
        {QStringLiteral("<%姓%>abc%>"), 2, false, QStringLiteral("语法错误,%>格式不正确") + hint, mtWarning},
        {QStringLiteral("abc<%姓"), 2, false, QStringLiteral("语法错误,<%格式不正确") + hint, mtWarning},
        {QStringLiteral("abc%>"), 1, false, QStringLiteral("语法错误,%>格式不正确") + hint, mtWarning},
    };
    // Mode 1 confirms a correct text with an information message, while mode 2 stays silent on
    // success. Errors show a warning in either mode. Blanks and line breaks inside a placeholder
    // are accepted, and a stray closing mark before an opening mark is reported as its own error.
    for (const Case& c : cases) {
        Recorder rec;
        EXPECT_EQ(ExpAnalyse(c.text, sampleFields(), c.mode, rec.fn()), c.ok) << c.text.toStdString();
        if (c.msg.isEmpty()) {
            EXPECT_TRUE(rec.msgs.isEmpty()) << c.text.toStdString();
        } else {
            ASSERT_EQ(rec.msgs.size(), 1) << c.text.toStdString();
            EXPECT_EQ(rec.msgs[0].text, c.msg) << c.text.toStdString();
            // Every message uses the same caption and a single OK button.
            EXPECT_EQ(rec.msgs[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(rec.msgs[0].type, c.type) << c.text.toStdString();
            EXPECT_EQ(rec.msgs[0].buttons, int(mbOK));
        }
    }
}

TEST(Template, ExpansionTable)
{
    TTemplateFields f = sampleFields();
    // Has no 姓名 display name, so that placeholder expands to nothing.
    TTemplateFields noNameField;
    noNameField.All = QStringList{QStringLiteral("FCompany")};
    noNameField.AllDisp = QStringList{QStringLiteral("公司")};
    // Maps the display name 姓 to another column, to show that it overrides the built-in surname.
    TTemplateFields surnameField;
    surnameField.All = QStringList{QStringLiteral("FNickName")};
    surnameField.AllDisp = QStringList{QStringLiteral("姓")};

    // The cases show the expansion rules. Values are trimmed, and an empty value removes the
    // literal just before its placeholder. 姓 and 名 split FName into its first character and the
    // rest, cut by GBK bytes but never inside a character. Percent signs pass through unchanged. A
    // display name in the fields wins over the built-in 姓. Line breaks are removed and the result
    // is trimmed.
    struct Case {
        const char* name;
        QString tpl;
        TTemplateFields fields;
        QMap<QString, QString> contact;
        QString message;
    } cases[] = {
        {"empty name drops the literal before it", QStringLiteral("尊敬的<%姓名%>您好"), f, {},
         QStringLiteral("您好")},
        {"name filled", QStringLiteral("尊敬的<%姓名%>您好"), f, {{"FName", QStringLiteral(" 张三 ")}},
         QStringLiteral("尊敬的张三您好")},
        {"surname and given name of three characters", QStringLiteral("<%姓%>|<%名%>"), f,
         {{"FName", QStringLiteral("欧阳锋")}}, QStringLiteral("欧|阳锋")},
        {"given name of a one-character name is empty but kept", QStringLiteral("a<%名%>b"), f,
         {{"FName", QStringLiteral("王")}}, QStringLiteral("ab")},
        {"surname of an empty name drops its literal", QStringLiteral("x<%姓%>y"), f, {}, QStringLiteral("y")},
        {"a name cut by GBK bytes never splits a character", QStringLiteral("<%姓%>-<%名%>"), f,
         {{"FName", QStringLiteral("A王")}}, QStringLiteral("A-王")},
        {"percent signs are kept", QStringLiteral("100%<%姓名%>%s%1%%"), f, {{"FName", QStringLiteral("李")}},
         QStringLiteral("100%李%s%1%%")},
        {"custom field", QStringLiteral("<%公司%>的<%职位%>"), f,
         {{"FCompany", QStringLiteral("某公司")}, {"FCarrer", QStringLiteral("经理")}},
         QStringLiteral("某公司的经理")},
        {"empty custom field drops only its own segment", QStringLiteral("<%公司%>的<%职位%>好"), f,
         {{"FCarrer", QStringLiteral("经理")}}, QStringLiteral("的经理好")},
        {"姓名 without such a field vanishes", QStringLiteral("你好<%姓名%>!"), noNameField,
         {{"FName", QStringLiteral("张三")}}, QStringLiteral("你好!")},
        {"a display name wins over the built-in 姓", QStringLiteral("<%姓%>"), surnameField,
         {{"FName", QStringLiteral("张三")}, {"FNickName", QStringLiteral("小张")}}, QStringLiteral("小张")},
        {"line breaks are removed", QStringLiteral("第一行\r\n<%姓名%>\n第二行"), f,
         {{"FName", QStringLiteral("张三")}}, QStringLiteral("第一行张三第二行")},
        {"no placeholder", QStringLiteral("  纯文本  "), f, {}, QStringLiteral("纯文本")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.tpl, c.fields, c.contact), c.message) << c.name;
}

TEST(Template, CompiledFieldsInPlaceholderOrder)
{
    // 姓 and 名 compile to FName1 and FName2, and the fields are listed in placeholder order. The
    // literals sit around and between the placeholders, so there is one more literal than there
    // are fields.
    const TCompiledTemplate t = GetReplaceStr(QStringLiteral("<%职位%>a<%姓%>b<%名%><%公司%>"), sampleFields());
    EXPECT_EQ(t.Fields, (QStringList{QStringLiteral("FCarrer"), QStringLiteral("FName1"), QStringLiteral("FName2"),
                                     QStringLiteral("FCompany")}));
    EXPECT_EQ(t.Literals.size(), t.Fields.size() + 1);
    // Placeholder trims the display name and wraps it in the placeholder marks.
    EXPECT_EQ(Placeholder(QStringLiteral(" 公司 ")), QStringLiteral("<%公司%>"));
}

// Uses its own named in-memory SQLite connection, with only the columns the sample fields need.
// Ids autoincrement from 1 in the order add() is called.
class GetAllSmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tpl"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("create table TCustomer(FCID integer primary key autoincrement, FName text,"
                                          " FMobilePhone1 text, FCompany text, FCarrer text)")));
        add(QStringLiteral("张三"), QStringLiteral(" 13800000001 "), QStringLiteral("甲公司"));
        add(QStringLiteral("李四"), QStringLiteral("13800000002"), QString());
        add(QString(), QStringLiteral("13800000003"), QStringLiteral("丙公司"));
    }
    // The handle is dropped before removeDatabase, since Qt warns about removing a connection that
    // is still in use.
    void TearDown() override
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tpl"));
    }
    void add(const QString& name, const QString& phone, const QString& company)
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FCompany) values(:a1,:a2,:a3)"));
        q.bindValue(QStringLiteral(":a1"), name);
        q.bindValue(QStringLiteral(":a2"), phone);
        q.bindValue(QStringLiteral(":a3"), company);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    TempHome home;
    QSqlDatabase db;
};

TEST_F(GetAllSmsTest, OneMessagePerContactToItsFirstMobile)
{
    QList<TPersonalSms> out;
    // Ids 3, 1, 2, 1: the duplicate 1 yields one message, and results come back in contact order
    // rather than list order, since out[0] is contact 1.
    ASSERT_TRUE(GetAllSms(db, QStringLiteral("<%姓名%>您好，<%公司%>"), sampleFields(), {3, 1, 2, 1}, out));
    ASSERT_EQ(out.size(), 3);  // contact 1 listed twice gives one message
    EXPECT_EQ(out[0].Name, QStringLiteral("张三"));
    // The number is trimmed of the blanks it was stored with.
    EXPECT_EQ(out[0].Number, QStringLiteral("13800000001"));
    EXPECT_EQ(out[0].Text, QStringLiteral("张三您好，甲公司"));
    EXPECT_EQ(out[1].Text, QStringLiteral("李四"));  // the literal before an empty slot goes with it
    // The empty name has no literal before it to drop, so only the placeholder vanishes.
    EXPECT_EQ(out[2].Text, QStringLiteral("您好，丙公司"));
}

TEST_F(GetAllSmsTest, ManyIdsAndUnknownColumns)
{
    // 1200 more contacts make 1203, so the id list passes a thousand entries.
    for (int i = 0; i < 1200; ++i)
        add(QStringLiteral("客户"), QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0')),
            QString());
    QList<int> ids;
    for (int i = 1; i <= 1203; ++i)
        ids << i;
    QList<TPersonalSms> out;
    ASSERT_TRUE(GetAllSms(db, QStringLiteral("<%姓%>先生"), sampleFields(), ids, out));
    EXPECT_EQ(out.size(), 1203);

    // A field that is no column of the contact table is refused, never put into the statement.
    TTemplateFields bad;
    // A column name carrying SQL text. The call must return false and leave out empty.
    bad.All = QStringList{QStringLiteral("FName) from TCustomer; --")};
    bad.AllDisp = QStringList{QStringLiteral("坏")};
    EXPECT_FALSE(GetAllSms(db, QStringLiteral("<%坏%>"), bad, ids, out));
    EXPECT_TRUE(out.isEmpty());
}
