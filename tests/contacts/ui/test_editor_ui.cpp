/*
 * Tests the contact editor Tfrm_AddCustomer in its add, edit and view modes. Most tests run
 * through DialogDriver while ShowAddCustomer holds the dialog; others build the form and call
 * FormShow directly. Fields are reached through accessors such as Text, Date, Combo, Check and
 * UserEditor, keyed by field or editor name. Saves are checked against TCustomerStore and raw row
 * counts, and failures against MsgLog and the error log. The mobile look-up reads a separate
 * location database through the connection name conTelAddr, and its one-time notice is held in the
 * static LocationNoticeGiven.
 */
#include "../ContactsFixture.h"
#include "PhoneDbFiles.h"
#include "UiFixture.h"
#include "contacts/CustomerRules.h"
#include "contacts/CustomerStore.h"
#include "contacts/GridViews.h"
#include "contacts/ui/AddCustomer.h"
#include "contacts/ui/AddCustomerForm.h"
#include "contacts/ui/Address.h"
#include "core/Public.h"
#include "core/Schema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

struct EditorUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    MsgLog msgs;
    // Both groups exist before any form is built, so every editor here lists them.
    qint64 g1 = AddTestGroup(db, "客户");
    qint64 g2 = AddTestGroup(db, "朋友");

    void fillRequired(Tfrm_AddCustomer& f, const QString& name, const QString& mobile)
    {
        f.Text("FName")->setText(name);
        f.Text("FMobilePhone1")->setText(mobile);
        // Opens the group popup, ticks every 客户 node and closes it again, leaving 客户 in
        // cxPopupEdit1.
        f.OpenGroupPopup();
        for (QTreeWidgetItem* n : f.tvGroups->findItems("客户", Qt::MatchExactly | Qt::MatchRecursive))
            n->setCheckState(0, Qt::Checked);
        f.CloseGroupPopup();
    }
};

} // namespace

TEST_F(EditorUi, SaveChecksInOrderThenInsert)
{
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomer&>(d);
        // Without series mode, a successful save closes the dialog.
        f.chkSeries->setChecked(false);
        f.btnSave->click();
        f.Text("FName")->setText(" 张三 ");
        f.btnSave->click();
        f.Text("FMobilePhone1")->setText("1390");
        f.btnSave->click();
        f.Text("FMobilePhone1")->setText("13900000001");
        f.btnSave->click();
        // Four refusals so far, in order: empty name, empty mobile, the four-digit mobile 1390,
        // and no group. Result 0 means the dialog is still open.
        EXPECT_EQ(f.result(), 0);
        f.OpenGroupPopup();
        f.tvGroups->topLevelItem(1)->setCheckState(0, Qt::Checked);
        // Ticked in reverse order, yet the popup text lists 客户,朋友.
        f.tvGroups->topLevelItem(0)->setCheckState(0, Qt::Checked);
        f.CloseGroupPopup();
        EXPECT_EQ(f.cxPopupEdit1->text(), "客户,朋友");
        f.Text("FIdentityCard")->setText("410105198307150031");
        // Leaving the identity card field fills birthday, sex, business province and city from the
        // number, as the stored row later shows.
        f.cxTextEdit2Exit();
        // This numeric user field is emptied and is then stored as 0.
        f.UserEditor("zn1")->setProperty("text", "");
        f.btnSave->click();
        return -1;
    });
    EXPECT_TRUE(ShowAddCustomer(1));
    EXPECT_EQ(msgs.texts(), (QStringList{"联系人姓名不能为空！", "联系人手机不能为空！", "请输入正确的手机号码！",
                                         "联系人分组不能为空！"}));
    const qint64 id = CountRows(db, "select max(FCID) from TCustomer");
    const auto row = TCustomerStore(db).Load(id);
    EXPECT_EQ(row.value("FName").toString(), "张三");
    EXPECT_EQ(row.value("FFistAlphabet").toString(), "Z");
    EXPECT_EQ(row.value("FBirthday").toString(), "1983-07-15");
    EXPECT_EQ(row.value("FSex").toString(), "男");
    EXPECT_EQ(row.value("FBusinessProvince").toString(), "河南");
    EXPECT_EQ(row.value("FBusinessCity").toString(), "郑州");
    EXPECT_EQ(NumberToText(row.value("FNumberUserDef1")), "0");
    EXPECT_EQ(TCustomerStore(db).Groups(id).size(), 2);
}

TEST_F(EditorUi, EmptyBirthdayStoredAsZerosAndShownEmpty)
{
    const qint64 id = TCustomerStore(db).Insert({{"FName", "李四"}, {"FMobilePhone1", "13900000002"},
                                                 {"FBirthday", "1990-05-07"}}, {g1});
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomer&>(d);
        EXPECT_EQ(f.windowTitle(), "修改联系人");
        EXPECT_TRUE(f.chkSeries->isHidden());
        EXPECT_EQ(f.Date("FBirthday")->text(), "1990-05-07");
        // Clearing the birthday stores 0000-00-00, which view mode then shows as an empty, invalid
        // date.
        f.Date("FBirthday")->clear();
        f.btnSave->click();
        return -1;
    });
    EXPECT_TRUE(ShowAddCustomer(2, QString::number(g1), "客户", id));
    EXPECT_EQ(TCustomerStore(db).Load(id).value("FBirthday").toString(), "0000-00-00");
    bool shownEmpty = false;
    DialogDriver again([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomer&>(d);
        EXPECT_EQ(f.windowTitle(), "查看联系人");
        EXPECT_TRUE(f.btnSave->isHidden());
        shownEmpty = f.Date("FBirthday")->text().isEmpty() && !f.Date("FBirthday")->date().isValid();
        // zn3 was never set and shows 0.
        EXPECT_EQ(static_cast<QLineEdit*>(f.UserEditor("zn3"))->text(), "0");
        // Rejecting makes ShowAddCustomer return false.
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ShowAddCustomer(3, QString::number(g1), "客户", id));
    EXPECT_TRUE(shownEmpty);
}

TEST_F(EditorUi, IdentityCardRuleOnTheForm)
{
    // The 18-digit number ending in X gives 女, and the 15-digit one yields the same 1983 birthday.
    // The 16-digit number is refused, fills no birthday and leaves sex at 男.
    struct Case {
        QString number;
        QString message, birthday, sex;
    } cases[] = {
        {"410105198307150031", "", "1983-07-15", "男"},
        {"41010519830715002X", "", "1983-07-15", "女"},
        {"410105830715004", "", "1983-07-15", "女"},
        {"4101051983071500", "您输入的身份证号号码为非法字符！", "", "男"},
    };
    for (const Case& c : cases) {
        // Messages are cleared and a fresh form is built for each case, so no case sees another's
        // state.
        msgs.shown.clear();
        Tfrm_AddCustomer f;
        f.FormShow();
        f.Text("FIdentityCard")->setText(c.number);
        f.cxTextEdit2Exit();
        EXPECT_EQ(msgs.texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.number.toStdString();
        EXPECT_EQ(f.Date("FBirthday")->text(), c.birthday) << c.number.toStdString();
        EXPECT_EQ(f.Combo("FSex")->currentText(), c.sex) << c.number.toStdString();
    }
}

TEST_F(EditorUi, SeriesModeKeepsSexBirthdayAndGroups)
{
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomer&>(d);
        // chkSeries is left as the form starts it, so this save keeps the dialog open in series
        // mode.
        fillRequired(f, "甲", "13900000001");
        f.Combo("FSex")->setCurrentIndex(1);
        f.Date("FBirthday")->setText("2000-01-02");
        f.Text("FCompany")->setText("公司");
        f.Check("FState")->setChecked(true);
        f.btnSave->click();
        EXPECT_TRUE(f.isVisible());
        // After a series save, name, company, province and state are cleared, while sex, birthday
        // and groups carry over to the next contact.
        EXPECT_TRUE(f.SavedInSeries);
        EXPECT_EQ(f.Text("FName")->text(), "");
        EXPECT_EQ(f.Text("FCompany")->text(), "");
        EXPECT_EQ(f.Combo("FBusinessProvince")->currentText(), "");
        EXPECT_FALSE(f.Check("FState")->isChecked());
        EXPECT_EQ(f.Combo("FSex")->currentText(), "女");
        EXPECT_EQ(f.Date("FBirthday")->text(), "2000-01-02");
        EXPECT_EQ(f.cxPopupEdit1->text(), "客户");
        f.Text("FName")->setText("乙");
        f.Text("FMobilePhone1")->setText("13900000002");
        f.btnSave->click();
        f.btnCancel->click();
        return -1;
    });
    EXPECT_TRUE(ShowAddCustomer(1));
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer where FSex='女' and FBirthday='2000-01-02'"), 2);
    // Both contacts got the carried 女, birthday and group 客户.
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomerGroupInfo where FGroupID=:a1", {{":a1", g1}}), 2);
}

TEST_F(EditorUi, FailedSaveKeepsWhatWasTyped)
{
    // Refusing the group link aborts the save after the contact row is sent. The final count of
    // zero shows that row does not stay.
    RunSql(db, "create trigger refuse before insert on TCustomerGroupInfo begin select raise(abort,'disk full'); end");
    bool kept = false;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_AddCustomer&>(d);
        fillRequired(f, "甲", "13900000001");
        f.Text("FCompany")->setText("公司");
        f.btnSave->click();
        // The failed save leaves the form open with everything typed, and does not count as a
        // series save.
        kept = f.isVisible() && f.result() == 0 && f.Text("FName")->text() == "甲" && f.Text("FCompany")->text() == "公司"
               && !f.SavedInSeries;
        // A number with two points: refused before anything is stored.
        static_cast<QLineEdit*>(f.UserEditor("zn2"))->setText("1.2.3");
        f.btnSave->click();
        f.btnCancel->click();
        return -1;
    });
    // Nothing was saved, so ShowAddCustomer returns false.
    EXPECT_FALSE(ShowAddCustomer(1));
    EXPECT_TRUE(kept);
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_FALSE(msgs.shown[0].text.contains("disk full"));
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("disk full"));
    EXPECT_EQ(msgs.shown[0].type, mtError);
    EXPECT_EQ(msgs.shown[1].text, "“1.2.3”不是有效的数字！");
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer"), 0);
}

TEST_F(EditorUi, UserFieldsPlacedFromTheLayout)
{
    TGridViewStore views(db);
    const auto fields = views.UserFields();
    views.SetUserField(fields[4].cgvid, "爱好", true);   // FTxtUserDef5
    views.SetUserField(fields[20].cgvid, "入职", true);  // FDateUserDef1
    views.SetUserField(fields[43].cgvid, "会员", true);  // FYesUserDef8
    Tfrm_AddCustomer f;
    f.FormShow();
    // Only named user fields are placed, in field order: left of row one, right of row one, then
    // row two 25 pixels lower. Each editor sits 75 pixels right of its label, for example 17 to
    // 92.
    EXPECT_EQ(f.UserLabel(1)->text(), "爱好");
    EXPECT_EQ(f.UserLabel(1)->pos(), QPoint(17, 3));
    EXPECT_EQ(f.UserEditor("zs5")->pos(), QPoint(92, 1));
    EXPECT_EQ(f.UserLabel(2)->pos(), QPoint(293, 3));
    EXPECT_EQ(f.UserEditor("zd1")->pos(), QPoint(368, 1));
    EXPECT_EQ(f.UserLabel(3)->pos(), QPoint(17, 28));
    EXPECT_EQ(f.UserEditor("zb8")->pos(), QPoint(92, 27));
    // Editors of user fields left unnamed stay hidden, and so do labels beyond the third.
    EXPECT_TRUE(f.UserEditor("zs1")->isHidden());
    EXPECT_FALSE(f.UserEditor("zs5")->isHidden());
    EXPECT_TRUE(f.UserLabel(4)->isHidden());
}

TEST_F(EditorUi, KeyFiltersAndMobileLookUp)
{
    // Writes one segment into the location file, then drops the handle and closes the connection
    // so the form opens the file on its own.
    QSqlDatabase phone = OpenDatabase(home.file(PhoneDbFileName), "conTelAddr", false);
    EnsurePhoneDbSchema(phone);
    RunSql(phone, "insert into MobileInfo(segment,province,city) values('1390371','河南','郑州')");
    phone = QSqlDatabase();
    CloseDatabase("conTelAddr");

    Tfrm_AddCustomer f;
    f.FormShow();
    f.show();
    QLineEdit* mobile = f.Text("FMobilePhone1");
    // Letters are dropped from the mobile as they are typed.
    QTest::keyClicks(mobile, "139a0371b0000");
    EXPECT_EQ(mobile->text(), "13903710000");
    // The office phone keeps digits, brackets, dash and x, but drops . and a.
    QTest::keyClicks(f.Text("FBusinessPhone1"), "(0371)-6x.a");
    EXPECT_EQ(f.Text("FBusinessPhone1")->text(), "(0371)-6x");
    auto* zn = static_cast<QLineEdit*>(f.UserEditor("zn1"));
    // Typing 1.5-e into a numeric user field leaves 1.5.
    QTest::keyClicks(zn, "1.5-e");
    EXPECT_EQ(zn->text(), "1.5");
    // 13903710000 begins with the stored segment 1390371, so leaving the field fills 河南 and 郑州.
    f.cxMaskEdit1Exit();
    EXPECT_EQ(f.Text("FMobile1Province")->text(), "河南");
    EXPECT_EQ(f.Text("FMobile1City")->text(), "郑州");
    // Not found: what was typed stays.
    f.Text("FMobile1Province")->setText("自填");
    mobile->setText("13800000000");
    f.cxMaskEdit1Exit();
    EXPECT_EQ(f.Text("FMobile1Province")->text(), "自填");
    // setText bypasses the key filter, so the dash reaches the look-up, which refuses it with a
    // message.
    mobile->setText("139-0000");
    f.cxMaskEdit1Exit();
    EXPECT_EQ(msgs.texts(), QStringList{"您输入的手机号码为非法字符！"});
}

TEST_F(EditorUi, LookUpWithoutTheLocationFileStaysQuiet)
{
    ASSERT_FALSE(QFile::exists(home.file(PhoneDbFileName)));
    // The flag is static and shared by every form in the process, so it is reset here.
    Tfrm_AddCustomer::LocationNoticeGiven() = false;
    const int logBefore = int(ErrorLogLines().size());
    Tfrm_AddCustomer f;
    f.FormShow();
    f.show();
    QLineEdit* mobile = f.Text("FMobilePhone1");
    // Three look-ups without the file give one notice and one error log line, and leave the
    // province empty.
    for (const char* number : {"13903710000", "13800000000", "13912345678"}) {
        mobile->setText(number);
        f.cxMaskEdit1Exit();
        QCoreApplication::processEvents();
    }
    // One notice naming the file, in Chinese; none of the driver's English.
    ASSERT_EQ(msgs.shown.size(), 1) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(msgs.shown[0].text, LocationFileNeededText(home.file(PhoneDbFileName)));
    // The driver's own English error must not reach the user.
    EXPECT_FALSE(msgs.shown[0].text.contains("unable to open"));
    EXPECT_EQ(ErrorLogLines().size(), logBefore + 1);
    EXPECT_EQ(f.Text("FMobile1Province")->text(), "");
    // With the file in place the look-up works again in the same run.
    QSqlDatabase phone = OpenDatabase(home.file(PhoneDbFileName), "conTelAddr", false);
    EnsurePhoneDbSchema(phone);
    RunSql(phone, "insert into MobileInfo(segment,province,city) values('1390371','河南','郑州')");
    phone = QSqlDatabase();
    CloseDatabase("conTelAddr");
    // Once the file exists, the same form looks up again and no second notice appears.
    mobile->setText("13903710000");
    f.cxMaskEdit1Exit();
    EXPECT_EQ(f.Text("FMobile1Province")->text(), "河南");
    EXPECT_EQ(msgs.shown.size(), 1);
}

TEST_F(EditorUi, GroupAddedInTheEditorReachesTheMainTreeAtOnce)
{
    int changed = 0;
    // The hooks are global; saving and restoring them keeps the other tests unaffected.
    const TAddressHooks saved = AddressHooks();
    AddressHooks().contactsChanged = [&] { ++changed; };
    DialogDriver drive([&](QDialog& d) {
        // Other dialogs are left alone. For the group dialog, the callback inserts 新分组 itself and
        // accepts.
        if (d.objectName() != "frm_AddCustomerGroup")
            return -1;
        AddTestGroup(db, "新分组");
        return int(QDialog::Accepted);
    });
    Tfrm_AddCustomer f;
    f.FormShow();
    f.show();
    f.btnAddGroup->click();
    // Adding a group notifies once through contactsChanged and refreshes the editor's own tree.
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(f.tvGroups->findItems("新分组", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    AddressHooks() = saved;
}

// A location file that could freeze the look-up (its MobileInfo a view without end,
// placed by hand): leaving "手机" comes back within a second, the fields stay as
// typed, and the user is told once that the location file is needed.
TEST_F(EditorUi, ALocationFileThatCouldFreezeTheLookUpIsNotUsed)
{
    MakePhoneDb(home.file(PhoneDbFileName), EndlessViewSchema());
    // The notice flag is reset so the single notice can be counted.
    Tfrm_AddCustomer::LocationNoticeGiven() = false;
    Tfrm_AddCustomer f;
    f.FormShow();
    f.show();
    f.Text("FMobile1Province")->setText("自填");
    for (const char* number : {"13903710000", "13800000000"}) {
        f.Text("FMobilePhone1")->setText(number);
        QElapsedTimer clock;
        clock.start();
        f.cxMaskEdit1Exit();
        // Each exit must return within a second, even with this file in place.
        EXPECT_LT(clock.elapsed(), 1000) << number;
        QCoreApplication::processEvents();
    }
    // The typed province stays, and only one notice is shown.
    EXPECT_EQ(f.Text("FMobile1Province")->text(), "自填");
    ASSERT_EQ(msgs.shown.size(), 1) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(msgs.shown[0].text, LocationFileNeededText(home.file(PhoneDbFileName)));
}
