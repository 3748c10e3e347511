// The system settings dialog: keys, timers, forwarding numbers, shortcuts and proxy.
#include "GatewaySim.h"
#include "LoopbackProxies.h"
#include "TestDM.h"

#include "core/DM.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/Schema.h"
#include "core/SecretStore.h"
#include "core/SmsApi.h"
#include "core/SysSettings.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/SysSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a fresh TestDM wired to a simulated gateway. Every message box is captured into
// msgs instead of being shown, so the tests can check exactly what the user would have been told.
class SysSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sim is declared before env, so it is already listening when the data module is built
        // from its host:port.
        env = std::make_unique<TestDM>(sim.HostPort());
        // The autostart folder is created under the temporary home, and VEMRA_AUTOSTART_DIR is set
        // before any dialog is built. TearDown removes the variable again.
        QDir().mkpath(env->home.file("autostart"));
        qputenv("VEMRA_AUTOSTART_DIR", env->home.file("autostart").toUtf8());
        // The shared SMS client points at the simulator with its demo account. The connection test
        // later logs in through this client.
        SmsApi->DomainName = sim.HostPort();
        SmsApi->UserName = "demo";
        SmsApi->Password = "demo123";
        SmsApi->ReadTimeout = 3000;
        // Cleared so every dialog starts with no contact picker. The first test relies on this
        // when it expects cxButton3 to be disabled.
        Tfrm_SysSet::PickContacts = nullptr;
        // Every message is answered mrOk at once, so no modal box blocks the test, and its record
        // stays available for assertions.
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs.push_back(r);
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // Emptied so a later suite's messages never reach a lambda whose fixture is gone.
        SetShowMsgResponder({});
        qunsetenv("VEMRA_AUTOSTART_DIR");
        // The data module is released here, before sim shuts down with the rest of the fixture.
        env.reset();
    }
    // Reads the forwarding numbers straight from TSmsAdp. This checks what was stored, independent
    // of the dialog's own list.
    QStringList Table()
    {
        QStringList out;
        QSqlQuery q(DM->MainCon);
        q.exec("select FAdpPhone from TSmsAdp");
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Message texts in arrival order, used both in comparisons and in failure output.
    QStringList texts() const
    {
        QStringList out;
        for (const TMsgRecord& m : msgs)
            out << m.text;
        return out;
    }
    GatewaySim sim{{"--demo"}};
    std::unique_ptr<TestDM> env;
    std::vector<TMsgRecord> msgs;
};

// Checks the defaults, changes every setting, saves, verifies the ini file, the in-memory settings
// and the links, then reopens the dialog and saves again.
TEST_F(SysSetTest, ShowsDefaultsAndSavesEveryKey)
{
    {
        // The inner block destroys the dialog before the ini file is read back, so the checks see
        // only what OK committed.
        Tfrm_SysSet dlg;
        dlg.show();
        EXPECT_TRUE(dlg.cxCheckBox10->isChecked());  // shown true when absent
        EXPECT_TRUE(dlg.chkDesktopLink->isChecked());
        EXPECT_FALSE(dlg.cxCheckBox1->isChecked());
        // The receive interval starts at its minimum of 3. The same floor makes CheckSysSetValues
        // reject 2 in the range test.
        EXPECT_EQ(dlg.cxSpinEdit1->value(), 3);
        EXPECT_EQ(dlg.cxSpinEdit1->minimum(), 3);
        EXPECT_FALSE(dlg.cxButton3->isEnabled()) << "the contact picker is not plugged in";
        dlg.cxCheckBox1->setChecked(true);
        dlg.cxCheckBox10->setChecked(false);
        dlg.cxCheckBox2->setChecked(true);
        dlg.cxCheckBox4->setChecked(true);
        dlg.chkDesktopLink->setChecked(false);
        dlg.chkCheckBalance->setChecked(false);
        dlg.cxCheckBox8->setChecked(true);
        dlg.cxSpinEdit1->setValue(7);
        dlg.cxCheckBox9->setChecked(true);
        dlg.cxSpinEdit2->setValue(9999);
        dlg.Editor.cbbType->setCurrentIndex(1);
        // The padded address is stored trimmed; the NetAddr check below expects the text without
        // the spaces.
        dlg.Editor.edtAddress->setText(" proxy.local ");
        dlg.Editor.edtPort->setText("3128");
        dlg.Editor.edtPassword->setText("pr0xypass");
        // An accepted dialog with no messages means none of these values tripped validation.
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(msgs.empty()) << texts().join("|").toStdString();
    }
    TIniFile& ini = IniFile();
    // Each read's default is the opposite of the expected value, so a key that was never written
    // fails the check.
    EXPECT_FALSE(ini.ReadBool("SysSet", "MinTrayIcon", true));
    EXPECT_TRUE(ini.ReadBool("SysSet", "RevSmsHint", false));
    EXPECT_TRUE(ini.ReadBool("SysSet", "BirthdayHint", false));
    EXPECT_FALSE(ini.ReadBool("SysSet", "ChkBalance", true));
    EXPECT_FALSE(ini.ReadBool("SysSet", "DesktopLnk", true));
    EXPECT_EQ(ini.ReadInteger("SysSet", "RecSmsTime", 0), 7);
    EXPECT_EQ(ini.ReadInteger("SysSet", "SendSmsTime", 0), 9999);
    // The in-memory SystemSettings change together with the file.
    EXPECT_EQ(SystemSettings.RecSmsTime, 7);
    EXPECT_TRUE(SystemSettings.SendSms);
    EXPECT_FALSE(SystemSettings.ChkBalance);
    EXPECT_EQ(ini.ReadString("NetWorkSet", "NetAddr", ""), "proxy.local");
    // The password must not appear in plain text in the file. UnprotectSecret must still recover
    // it, so it is stored in protected form.
    EXPECT_FALSE(env->home.readFile("Default.Dll").contains("pr0xypass"));
    EXPECT_EQ(UnprotectSecret(ini.ReadString("NetWorkSet", "NetPW", "")), "pr0xypass");
    // Saving leaves LinkType at 0 on the client that is already running.
    EXPECT_EQ(SmsApi->LinkType, 0) << "the running client keeps its proxy";
    // cxCheckBox1 checked creates the startup link; chkDesktopLink unchecked leaves no desktop
    // link.
    EXPECT_TRUE(LinkExists(StartupLinkFile()));
    EXPECT_FALSE(LinkExists(DesktopLinkFile()));
    // Shown again as saved.
    Tfrm_SysSet again;
    again.show();
    // The reopened dialog shows the saved values, including the password read back from the
    // protected form.
    EXPECT_TRUE(again.cxCheckBox1->isChecked());
    EXPECT_EQ(again.cxSpinEdit2->value(), 9999);
    EXPECT_EQ(again.Editor.edtPassword->text(), "pr0xypass");
    // Flipping both options the other way must delete the startup link and create the desktop
    // link, so a save both adds and removes links.
    again.cxCheckBox1->setChecked(false);
    again.chkDesktopLink->setChecked(true);
    QTest::mouseClick(again.btnOK, Qt::LeftButton);
    EXPECT_FALSE(LinkExists(StartupLinkFile()));
    EXPECT_TRUE(LinkExists(DesktopLinkFile()));
}

// The minutes box stands in the gap of its sentence: "每隔 [3] 分钟自动执行短信接收（所有用户）".
TEST_F(SysSetTest, MinutesBoxStandsInTheGapOfItsSentence)
{
    Tfrm_SysSet dlg;
    // The minute rows live on page 1. The wait for exposure makes sure the layout has run before
    // geometries are compared.
    dlg.cxPageControl1->setCurrentIndex(1);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // A checkbox captioned 每隔, its spin box, and the label holding the rest of the sentence.
    struct Row {
        QCheckBox* box;
        QSpinBox* minutes;
        const char* rest;
    };
    const Row rows[] = {{dlg.cxCheckBox8, dlg.cxSpinEdit1, "分钟自动执行短信接收（所有用户）"},
                        {dlg.cxCheckBox9, dlg.cxSpinEdit2, "分钟自动执行短信发送（所有用户）"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rest);
        EXPECT_EQ(r.box->text(), "每隔");
        QLabel* rest = nullptr;
        // The tail label is found by exact text among the widgets under the checkbox's parent. If
        // several match, the last one wins.
        for (QLabel* l : r.box->parentWidget()->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(r.rest))
                rest = l;
        ASSERT_NE(rest, nullptr);
        const QRect b = r.box->geometry(), m = r.minutes->geometry(), t = rest->geometry();
        // Strict left-to-right order: checkbox, then spin box, then label.
        EXPECT_LT(b.right(), m.left());
        EXPECT_LT(m.right(), t.left());
        // One line: the box's middle lies within the other two.
        EXPECT_TRUE(m.top() <= b.center().y() && b.center().y() <= m.bottom());
        EXPECT_TRUE(t.top() <= m.center().y() && m.center().y() <= t.bottom());
        // The words after the box tick it, like the rest of the caption.
        const bool was = r.box->isChecked();
        QTest::mouseClick(rest, Qt::LeftButton);
        EXPECT_NE(r.box->isChecked(), was);
    }
}

// Checks the range limits directly through CheckSysSetValues, then checks that the dialog stores
// nothing when the proxy port is invalid.
TEST_F(SysSetTest, OutOfRangeValuesAreNeverStored)
{
    TSysSetValues v;
    int field = -1;
    // 2 is one below the minimum and 10000 is one above the 9999 that the first test saved. Both
    // must report field index 1.
    for (int minutes : {2, 10000}) {
        v.RecSmsTime = minutes;
        EXPECT_FALSE(CheckSysSetValues(v, &field).isEmpty()) << minutes;
        EXPECT_EQ(field, 1);
    }
    v.RecSmsTime = 3;
    // 3 passes, and the field pointer can be left out.
    EXPECT_TRUE(CheckSysSetValues(v).isEmpty());
    Tfrm_SysSet dlg;
    dlg.show();
    dlg.Editor.cbbType->setCurrentIndex(4);
    dlg.Editor.edtAddress->setText("p");
    // 70000 is above 65535, the largest TCP port.
    dlg.Editor.edtPort->setText("70000");
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    // The dialog stays open with one message. Neither the NetWorkSet nor the SysSet section is
    // written, so a bad proxy blocks the whole save.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8(BadProxyPortText)});
    EXPECT_FALSE(IniFile().ValueExists("NetWorkSet", "NetType"));
    EXPECT_FALSE(IniFile().ValueExists("SysSet", "MinTrayIcon"));
}

TEST_F(SysSetTest, ForwardingListAddDeleteClearAndFailure)
{
    // The number is seeded both in the table and in GoPhoneList, so the dialog and the in-memory
    // list agree at the start.
    ExecSql(DM->MainCon, "insert into TSmsAdp(FAdpPhone) values('13900000001')");
    GoPhoneList = QStringList{"13900000001"};
    Tfrm_SysSet dlg;
    dlg.show();
    EXPECT_EQ(dlg.Numbers(), QStringList{"13900000001"});
    // Worked trace: 13800138000 is added, 01088888888 is rejected, the repeated 13800138000 and
    // the already-listed 13900000001 are dropped, and " 13700000000 " is trimmed and appended.
    // Entry order is kept.
    dlg.AddNumbers({"13800138000", "01088888888", "13800138000", "13900000001", " 13700000000 "});
    EXPECT_EQ(dlg.Numbers(), (QStringList{"13900000001", "13800138000", "13700000000"}));
    // The first row is selected and deleted with cxButton5.
    dlg.cxListView1->setCurrentItem(dlg.cxListView1->topLevelItem(0));
    QTest::mouseClick(dlg.cxButton5, Qt::LeftButton);
    EXPECT_EQ(dlg.Numbers(), (QStringList{"13800138000", "13700000000"}));
    QTest::mouseClick(dlg.cxButton5, Qt::LeftButton);  // nothing selected afterwards is fine too
    // A failing insert rolls the whole list back.
    ExecSql(DM->MainCon, "create trigger no13700 before insert on TSmsAdp when new.FAdpPhone='13700000000' "
                         "begin select raise(abort,'refused'); end");
    const QStringList entered = dlg.Numbers();
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    ASSERT_FALSE(msgs.empty());
    // The user sees one error whose text leaves out the trigger's own message.
    EXPECT_EQ(msgs[0].type, mtError);
    // Both the table and GoPhoneList still hold only the seeded number.
    EXPECT_EQ(Table(), QStringList{"13900000001"});
    EXPECT_EQ(GoPhoneList, QStringList{"13900000001"});
    EXPECT_FALSE(msgs[0].text.contains("refused")) << "the database's own words stay in the log";
    // Nothing is half saved: the dialog stays open with the list as entered, the file untouched.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Numbers(), entered);
    EXPECT_FALSE(IniFile().ValueExists("SysSet", "MinTrayIcon"));
    // The trigger is dropped so the saves below succeed.
    ExecSql(DM->MainCon, "drop trigger no13700");
    // 通讯录 hands over the picked contacts' numbers.
    Tfrm_SysSet::PickContacts = [] { return QStringList{"13600000000", "13800138000"}; };
    // After the failed save, this dialog loads only the seeded number; the picked numbers are
    // appended after it.
    Tfrm_SysSet picked;
    picked.show();
    // The button is enabled only because PickContacts is set now.
    ASSERT_TRUE(picked.cxButton3->isEnabled());
    QTest::mouseClick(picked.cxButton3, Qt::LeftButton);
    EXPECT_EQ(picked.Numbers(), (QStringList{"13900000001", "13600000000", "13800138000"}));
    // The picker is cleared so later dialogs start without it again.
    Tfrm_SysSet::PickContacts = nullptr;
    // Cleared and saved: nothing is forwarded any more.
    Tfrm_SysSet next;
    next.show();
    // cxButton6 empties the list. Saving that empty list must clear both the table and
    // GoPhoneList.
    QTest::mouseClick(next.cxButton6, Qt::LeftButton);
    QTest::mouseClick(next.btnOK, Qt::LeftButton);
    EXPECT_TRUE(Table().isEmpty());
    EXPECT_TRUE(GoPhoneList.isEmpty());
}

TEST_F(SysSetTest, ConnectionTestNeedsAReplyCodeAndLeavesTheClient)
{
    // Starts a local proxy for the test. If the program is not installed, the test is skipped and
    // the reason reported.
    ProxyDaemon tiny;
    const QString why = tiny.StartTinyproxy();
    if (tiny.Missing())
        GTEST_SKIP() << why.toStdString();
    Tfrm_SysSet dlg;
    dlg.show();
    dlg.Editor.cbbType->setCurrentIndex(1);
    dlg.Editor.edtAddress->setText("127.0.0.1");
    dlg.Editor.edtPort->setText(QString::number(tiny.Port()));
    // The test goes through the proxy typed in the editor. The shared client's LinkType is still 0
    // afterwards.
    QTest::mouseClick(dlg.btnTest, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"成功连接到服务器！"});
    EXPECT_EQ(SmsApi->LinkType, 0);
    // A reply with code 0 shows nothing here.
    msgs.clear();
    // The simulator now answers /sys/login in its error mode; msgs must stay empty after this
    // click.
    sim.SetFault(QJsonObject{{"mode", "error"}, {"paths", QJsonArray{"/sys/login"}}});
    QTest::mouseClick(dlg.btnTest, Qt::LeftButton);
    EXPECT_TRUE(msgs.empty());
    // Unreachable.
    dlg.Editor.edtPort->setText(QString::number(FreePort()));
    QTest::mouseClick(dlg.btnTest, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{"无法连接到服务器！"});
}

} // namespace
