// The birthday-greeting chooser, and the rules and holiday dialogs on the main window's menu.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/BirthHintChType.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"
#include "mainwindow/ui/TaskCommands.h"
#include "messaging/ui/SendSms.h"
#include "tasks/TaskClock.h"
#include "tasks/ui/WakeDefine.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
// What the send form held when it was shown.
struct SentForm {
    // Read from SendSmsMode while the form is shown. The cases expect 3 after choosing personal
    // and 1 after plain.
    int mode = 0;
    // unchecked counts rows across both lists whose check state is not Checked.
    int mobileRows = 0, phsRows = 0, unchecked = 0;
    QString firstMobile, firstPhs;
    // Only nonzero ids are kept, so a form that carries no ids leaves these lists empty.
    QList<int> mobileIds, phsIds;
    QString mobileCaption, phsCaption;
};

class Greetings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoginState();
        LoginState().CurrentUser = QStringLiteral("demo");
        LoginState().Balance = 90000;
        // Every message is recorded and answered with OK, so tests can check its text and type.
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m;
            return int(mrOk);
        });
        ResetMainState();
    }
    void TearDown() override
    {
        SetShowMsgResponder({});
        SetDialogHook({});
        SetTaskClock({});
        ResetMainState();
        TMSNPopUp::CloseAll();
    }
    // Fills the shared birthday recipients. Mobile i is "138" plus i padded to eight digits, e.g.
    // i=5 gives 13800000005 with id 6. Landline i is "010" plus i with id 1000+i.
    void birthdays(int mobiles, int phs)
    {
        for (int i = 0; i < mobiles; ++i) {
            const QString n = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
            MainState().BirthdayRecipients.MobileNumbers << n;
            MainState().BirthdayRecipients.MobileLines << n + QStringLiteral("    客户") + QString::number(i);
            MainState().BirthdayRecipients.MobileIds << QString::number(i + 1);
        }
        for (int i = 0; i < phs; ++i) {
            const QString n = QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'));
            MainState().BirthdayRecipients.PhsNumbers << n;
            MainState().BirthdayRecipients.PhsLines << n + QStringLiteral("    座机") + QString::number(i);
            MainState().BirthdayRecipients.PhsIds << QString::number(1000 + i);
        }
    }
    // Returns the row count and adds the rows that are not checked to *unchecked. Both lists add
    // into the same counter.
    static int rows(QListView* v, int* unchecked)
    {
        const QAbstractItemModel* m = v->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->index(i, 0).data(Qt::CheckStateRole).toInt() != Qt::Checked)
                ++*unchecked;
        return m->rowCount();
    }
    // Answers the chooser by choosing personal or plain and pressing OK (or Cancel), and
    // records the send form it opens.
    void drive(bool personal, bool cancel, bool* stayedOpen = nullptr)
    {
        // One hook serves both dialogs. For the chooser, the first radio button must be checked by
        // default. It picks the kind and presses a button. A chooser still visible after the press
        // counts as Rejected; otherwise its own result is returned.
        SetDialogHook([=, this](QDialog& d) {
            if (auto* c = qobject_cast<Tfrm_BirthHintChType*>(&d)) {
                EXPECT_EQ(c->windowTitle(), QStringLiteral("请选择发送短信类型"));
                EXPECT_TRUE(c->cxRadioButton1->isChecked());
                (personal ? c->cxRadioButton1 : c->cxRadioButton2)->setChecked(true);
                QTest::mouseClick(cancel ? c->btnCancel : c->btnOK, Qt::LeftButton);
                if (stayedOpen)
                    *stayedOpen = c->isVisible();
                return c->isVisible() ? int(QDialog::Rejected) : c->result();
            }
            auto* f = qobject_cast<Tfrm_SendSms*>(&d);
            // Any other dialog is rejected without being recorded.
            if (!f)
                return int(QDialog::Rejected);
            SentForm s;
            s.mode = SendSmsMode;
            s.mobileRows = rows(f->CheckListBox1, &s.unchecked);
            s.phsRows = rows(f->CheckListBox2, &s.unchecked);
            s.firstMobile = f->SendPhoneList().value(0);
            s.firstPhs = f->SendTelList().value(0);
            for (int id : f->LS_PhoneCID())
                if (id)
                    s.mobileIds << id;
            for (int id : f->LS_TelCID())
                if (id)
                    s.phsIds << id;
            s.mobileCaption = f->gbMobile->title();
            s.phsCaption = f->gbPhs->title();
            forms << s;
            return int(QDialog::Rejected);
        });
    }

    // home is declared before db because members are built in declaration order and db is
    // constructed from home.
    TempHome home;
    FixtureDb db{home};
    QList<TMsgRecord> msgs;
    QList<SentForm> forms;
};
} // namespace

TEST_F(Greetings, ChooserOpensTheSendFormByKindAndLimit)
{
    // Personal sends are limited to 500 numbers: 500 passes and 501 is refused. Plain sends accept
    // 501. Cancel opens no form.
    const struct {
        const char* name;
        int mobiles, phs;
        bool personal, cancel;
        bool result;
        int mode;  // 0: no form
    } cases[] = {
        {"500 personal", 500, 0, true, false, true, 3},
        {"501 personal refused", 501, 0, true, false, false, 0},
        {"501 plain", 501, 0, false, false, true, 1},
        {"cancel", 3, 1, true, true, false, 0},
        {"both sides personal", 2, 1, true, false, true, 3},
        {"both sides plain", 2, 1, false, false, true, 1},
    };
    for (const auto& c : cases) {
        MainState().BirthdayRecipients.Clear();
        birthdays(c.mobiles, c.phs);
        msgs.clear();
        forms.clear();
        bool stayedOpen = false;
        drive(c.personal, c.cancel, &stayedOpen);
        // The chooser is given the total count of mobile and landline numbers, e.g. 2+1=3 in the
        // both-sides cases.
        EXPECT_EQ(ShowBirthHintChType(c.mobiles + c.phs), c.result) << c.name;
        if (c.mode == 0) {
            EXPECT_TRUE(forms.isEmpty()) << c.name;
            continue;
        }
        EXPECT_FALSE(stayedOpen) << c.name;
        ASSERT_EQ(forms.size(), 1) << c.name;
        const SentForm& s = forms[0];
        EXPECT_EQ(s.mode, c.mode) << c.name;
        EXPECT_EQ(s.mobileRows, c.mobiles) << c.name;
        EXPECT_EQ(s.phsRows, c.phs) << c.name;
        EXPECT_EQ(s.unchecked, 0) << c.name;
        EXPECT_EQ(s.firstMobile, MainState().BirthdayRecipients.MobileNumbers.value(0)) << c.name;
        EXPECT_EQ(s.firstPhs, MainState().BirthdayRecipients.PhsNumbers.value(0)) << c.name;
        // Only the personal mode carries contact ids. Their first values, 1 and 1000, match what
        // birthdays() assigned.
        EXPECT_EQ(s.mobileIds.size(), c.mode == 3 ? c.mobiles : 0) << c.name;
        EXPECT_EQ(s.phsIds.size(), c.mode == 3 ? c.phs : 0) << c.name;
        if (c.mode == 3 && c.mobiles > 0)
            EXPECT_EQ(s.mobileIds.first(), 1) << c.name;
        if (c.mode == 3 && c.phs > 0)
            EXPECT_EQ(s.phsIds.first(), 1000) << c.name;
        const QString m = QString::number(c.mobiles), p = QString::number(c.phs);
        // Every row starts checked, so each caption shows the same number as both count and
        // selected.
        EXPECT_EQ(s.mobileCaption, QStringLiteral("手机号码 （数量%1，选中%1）").arg(m)) << c.name;
        EXPECT_EQ(s.phsCaption, QStringLiteral("小灵通号码 （数量%1，选中%1）").arg(p)) << c.name;
    }
}

TEST_F(Greetings, PersonalRefusalKeepsTheChooserOpen)
{
    birthdays(501, 0);
    bool stayedOpen = false;
    drive(true, false, &stayedOpen);
    // At 501 the personal choice is refused: a warning is shown and the chooser stays open, so no
    // form follows.
    EXPECT_FALSE(ShowBirthHintChType(501));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(forms.isEmpty());
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0].text, QStringLiteral("个性短信发送不能超出500条,当前数量为501个手机号!"));
    EXPECT_EQ(msgs[0].type, int(mtWarning));
}

// With the clock at 2024-03-05, 甲 and 乙, created on 03-05 in earlier years, fall on the date; 丙,
// created on 03-06, does not. 乙's number in the mobile field is a landline and is still listed.
TEST_F(Greetings, RuleMadeInTheMenuDialogShowsItsNoticeAtTheNextCheck)
{
    QSqlQuery q(db.db());
    ASSERT_TRUE(q.exec(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FCreateDate) values('甲','13800000001','2020-03-05')")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FCreateDate) values('乙','01012345678','2022-03-05')")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into TCustomer(FName,FMobilePhone1,FCreateDate) values('丙','13800000003','2022-03-06')")));
    SetTaskClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); });
    auto w = std::make_unique<Tfrm_Main>();
    InstallTaskCommands(w.get());
    for (const char* h : {"dxBarButton27Click", "dxBarButton38Click"})
        EXPECT_TRUE(w->Command(QString::fromLatin1(h))->isEnabled()) << h;

    QString holidayTitle;
    SetDialogHook([&](QDialog& d) {
        if (auto* f = qobject_cast<Tfrm_WakeDefine*>(&d)) {
            // The rule is added with btnAddSet and only then is the dialog cancelled. The notice
            // found later shows the rule was stored by the add, not by closing the dialog.
            f->cxComboBox1->setCurrentIndex(1);  // 生成日期
            f->cxMemo1->setPlainText(QStringLiteral("入会纪念日"));
            f->cxCheckBox1->setChecked(true);
            f->cxCheckBox3->setChecked(true);
            QTest::mouseClick(f->btnAddSet, Qt::LeftButton);
            QTest::mouseClick(f->btnCancel, Qt::LeftButton);
            return f->result();
        }
        // The other dialog, opened by dxBarButton38Click, only has its title recorded.
        holidayTitle = d.windowTitle();
        return int(QDialog::Rejected);
    });
    w->Command(QStringLiteral("dxBarButton27Click"))->trigger();
    w->Command(QStringLiteral("dxBarButton38Click"))->trigger();
    EXPECT_EQ(holidayTitle, QStringLiteral("节日管理"));

    SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
    // Runs the check with every dialog rejected. The notice must come from the stored rule alone.
    w->WakeJob();
    TSlideNotice* n = nullptr;
    // Scans the open notices for the one titled with the rule's kind. If several match, the last
    // one wins.
    for (TSlideNotice* s : TMSNPopUp::OpenNotices())
        if (s->Title() == QStringLiteral("生成日期"))
            n = s;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Text(), QStringLiteral("入会纪念日"));
    EXPECT_EQ(n->Link(), QStringLiteral("13800000001    甲\r\n01012345678    乙"));
    // The window is destroyed here so TearDown closes the notices after it.
    w.reset();
}
