// The group tree's commands: add under the root, delete refusals and answers,
// the group sends over every row.
#include "TestDM.h"

#include "contacts/ui/Address.h"
#include "contacts/ui/AddCustomerGroupForm.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "mainwindow/ui/AddressPane.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
qint64 Scalar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(sql, db);
    return q.next() ? q.value(0).toLongLong() : -1;
}
QAction* Item(Tfrm_Main& w, const QString& text)
{
    for (QAction* a : w.PopupMenu2->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}
} // namespace

TEST(GroupCommands, AddDeleteAndSendOverEveryRow)
{
    TestDM data;
    QSqlDatabase db = data.dm()->MainCon;
    // The test database is taken to start with no groups, since the count check further down
    // expects exactly three rows, so the largest FCGTID read on the next line is the key of the
    // group inserted here.
    ExecSql(db, "insert into TCustomerGroupType (FName, FParentID) values ('客户', 0)", {});
    const qint64 g = Scalar(db, "select max(FCGTID) from TCustomerGroupType");
    {
        QSqlQuery ins(db);
        ins.prepare("insert into TCustomer (FName, FMobilePhone1) values (:a1, :a2)");
        QSqlQuery mem(db);
        mem.prepare("insert into TCustomerGroupInfo (FCustomerID, FGroupID) values (:a1, :a2)");
        // One transaction wraps all 1002 inserts, so they are committed together.
        db.transaction();
        // The loop adds 501 customers, one more than the 500 the personalised send accepts, and
        // puts each one in group g. The phone number pads i to four digits, so i=7 gives
        // 13800000007.
        for (int i = 0; i < 501; ++i) {
            ins.bindValue(":a1", QStringLiteral("人%1").arg(i));
            ins.bindValue(":a2", QStringLiteral("1380000%1").arg(i, 4, 10, QChar('0')));
            ins.exec();
            // The membership row takes the key of the customer inserted just before it, so each
            // customer is linked to its own row.
            mem.bindValue(":a1", ins.lastInsertId());
            mem.bindValue(":a2", g);
            mem.exec();
        }
        db.commit();
    }
    ResetLoginState();
    LoginState().CurrentUser = "demo";
    QList<TMsgRecord> msgs;
    int answer = mrOk;
    // Every message box is recorded and answered with the current value of answer. The test
    // changes answer before each delete to steer the confirmation.
    SetShowMsgResponder([&](const TMsgRecord& r) {
        msgs << r;
        return answer;
    });
    // The hook fills only the group-name dialog, with "新组", and presses OK. Any other dialog
    // returns its result unchanged.
    SetDialogHook([](QDialog& d) {
        if (auto* n = qobject_cast<Tfrm_GroupName*>(&d)) {
            n->cxTextEdit1->setText("新组");
            n->btnOK->click();
        }
        return d.result();
    });
    {
        Tfrm_Main win;
        InstallAddressBook(&win);
        auto* frame = qobject_cast<Tfram_Address*>(win.Frame(Tfrm_Main::FrameAddress));
        ASSERT_NE(frame, nullptr);
        QList<TSendHandOver> handed;
        // Group sends are captured here instead of opening the send form. The default hooks are
        // put back before the window goes.
        AddressHooks().openSendForm = [&](const TSendHandOver& h) { handed << h; };
        ASSERT_TRUE(win.cxButton4->isEnabled());

        // A sub-group of "所有联系人" is a top-level group.
        win.cxTreeView2->setCurrentItem(win.cxTreeView2->topLevelItem(0));
        win.cxButton4->click();
        EXPECT_EQ(Scalar(db, "select FParentID from TCustomerGroupType where FName='新组'"), 0);

        QTreeWidgetItem* cust = FindNodeByID2(win.cxTreeView2, int(g));
        ASSERT_NE(cust, nullptr);
        win.cxTreeView2->setCurrentItem(cust);
        // Setting the current item alone is not enough. The click signal is emitted as well, so
        // the pane loads the members of that group.
        emit win.cxTreeView2->itemClicked(cust, 0);
        // With 501 members the personalised send is refused: nothing is handed over and the
        // refusal names the limit.
        Item(win, "发送个性短信")->trigger();
        EXPECT_TRUE(handed.isEmpty());
        ASSERT_FALSE(msgs.isEmpty());
        EXPECT_TRUE(msgs.last().text.startsWith("个性短信发送不能超出500条"));
        // The group send takes all 501 numbers in a single handover.
        Item(win, "群发短信")->trigger();
        ASSERT_EQ(handed.size(), 1);
        EXPECT_EQ(handed[0].mobileNumbers.size(), 501);

        // Add a child, then the parent cannot go.
        win.cxButton4->click();
        win.cxTreeView2->setCurrentItem(FindNodeByID2(win.cxTreeView2, int(g)));
        win.cxButton6->click();
        EXPECT_EQ(msgs.last().text, "您所选择的分组包含子组，请先删除子组！");
        const qint64 child = Scalar(db, "select max(FCGTID) from TCustomerGroupType");
        // The child is moved to the top level and its tree node is removed. This leaves g
        // childless both in the table and in the tree.
        ExecSql(db, "update TCustomerGroupType set FParentID=0 where FCGTID=:a1", {child});
        delete FindNodeByID2(win.cxTreeView2, int(child));
        win.cxTreeView2->setCurrentItem(FindNodeByID2(win.cxTreeView2, int(g)));
        answer = mrCancel;
        win.cxButton6->click();
        // Cancel deletes nothing: the three rows are g and the two groups added by cxButton4.
        EXPECT_EQ(Scalar(db, "select count(*) from TCustomerGroupType"), 3);
        answer = mrNo;
        // No removes the group and its membership rows, but the customers stay.
        win.cxButton6->click();
        EXPECT_EQ(Scalar(db, "select count(*) from TCustomer"), 501);
        EXPECT_EQ(Scalar(db, "select count(*) from TCustomerGroupInfo"), 0);
        EXPECT_EQ(FindNodeByID2(win.cxTreeView2, int(g)), nullptr);
        AddressHooks() = DefaultAddressHooks();
    }
    // The slide notices are closed, pending deferred deletes are flushed and both hooks are
    // cleared, so later tests inherit nothing.
    TMSNPopUp::CloseAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetShowMsgResponder({});
    SetDialogHook({});
}
