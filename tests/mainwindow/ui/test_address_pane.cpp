// The contacts pane: the address-book frame in place, the view choice and the
// group tree with both scopes.
#include "StatementLog.h"
#include "TestDM.h"

#include "contacts/Groups.h"
#include "contacts/ui/Address.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Schema.h"
#include "core/Public.h"
#include "core/ui/DataForm.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/TreeFill.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ui/AddressPane.h"
#include "mainwindow/ui/CoreCommands.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Adds a group under the given parent id. The tests pass 0 for a top-level group and a looked-up
// id for a subgroup.
void addGroup(QSqlDatabase db, const QString& name, qint64 parent)
{
    ExecSql(db, "insert into TCustomerGroupType (FName, FParentID) values (:a1, :a2)", {name, parent});
}
// Returns the id of the group with this name, or -1 when the query fails or finds no row. Names
// must be unique in the fixture because only the first row is read.
qint64 groupId(QSqlDatabase db, const QString& name)
{
    QSqlQuery q(db);
    q.prepare("select FCGTID from TCustomerGroupType where FName = :a1");
    q.bindValue(":a1", name);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}
// Every contact gets the same mobile number. The new contact's id is taken as max(FCID) right
// after the insert, so contacts must be added one at a time on this connection before linking each
// to its group.
void addContact(QSqlDatabase db, const QString& name, qint64 group)
{
    ExecSql(db, "insert into TCustomer (FName, FMobilePhone1) values (:a1, '13800138000')", {name});
    QSqlQuery q("select max(FCID) from TCustomer", db);
    q.next();
    ExecSql(db, "insert into TCustomerGroupInfo (FCustomerID, FGroupID) values (:a1, :a2)", {q.value(0), group});
}
} // namespace

// Two levels of groups, 客户 with the child 北京客户, and one contact in each. This lets the test tell
// the group-only scope (one row) from the scope that includes subgroups (two rows).
TEST(AddressPane, FrameViewsAndGroupScopes)
{
    TestDM data;
    QSqlDatabase db = data.dm()->MainCon;
    addGroup(db, "客户", 0);
    const qint64 customers = groupId(db, "客户");
    addGroup(db, "北京客户", customers);
    const qint64 beijing = groupId(db, "北京客户");
    addContact(db, "张三", customers);
    addContact(db, "李四", beijing);
    ResetLoginState();
    LoginState().CurrentUser = "demo";
    // Every message box is answered with OK at once, so no modal box blocks the test.
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    {
        // The window lives in this block so that it and its frame are destroyed before the global
        // state is reset below.
        Tfrm_Main win;
        InstallAddressBook(&win);
        auto* frame = qobject_cast<Tfram_Address*>(win.Frame(Tfrm_Main::FrameAddress));
        ASSERT_NE(frame, nullptr);
        ASSERT_GE(win.cxComboBox1->count(), 1);
        EXPECT_EQ(win.cxComboBox1->currentText(), "默认视图");
        QTreeWidgetItem* root = win.cxTreeView2->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), "所有联系人");
        QTreeWidgetItem* cust = FindNodeByID2(win.cxTreeView2, int(customers));
        ASSERT_NE(cust, nullptr);
        ASSERT_EQ(cust->childCount(), 1);
        QString ids;
        // For 客户, whose only child is 北京客户, the id string holds exactly that child's id.
        GetTreeNodeID(cust, ids);
        EXPECT_EQ(ids, QString::number(beijing));

        auto rows = [&] { return frame->cxGrid1->model()->rowCount(); };
        // Every contact shows at once, with "所有联系人" current.
        EXPECT_EQ(rows(), 2);
        EXPECT_EQ(win.cxTreeView2->currentItem(), root);
        win.cxTreeView2->setCurrentItem(cust);
        // Setting the current item alone does not reload the grid; the click signal drives the
        // reload and updates CurrentGroup.
        emit win.cxTreeView2->itemClicked(cust, 0);
        EXPECT_EQ(CurrentGroup().Id, customers);
        EXPECT_EQ(CurrentGroup().Name, "客户");
        // With the default scope, only 张三, who is linked directly to 客户, shows.
        EXPECT_EQ(rows(), 1);
        // The second scope button widens the same click to subgroups, so 李四 in 北京客户 is added: 2
        // rows.
        win.cxRadioButton2->setChecked(true);
        emit win.cxTreeView2->itemClicked(cust, 0);
        EXPECT_EQ(rows(), 2);
        win.cxTreeView2->setCurrentItem(root);
        emit win.cxTreeView2->itemClicked(root, 0);
        // Clicking the root resets the current group to id 0, which shows all contacts.
        EXPECT_EQ(CurrentGroup().Id, 0);
        EXPECT_EQ(rows(), 2);
    }
    TMSNPopUp::CloseAll();
    // Flushes deferred deletions so widgets closed with deleteLater are gone before the global
    // responder and state are cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetShowMsgResponder({});
    ResetLoginState();
    ResetCurrentGroup();
}

// From the window's creation to its first show the grid reads the keys of all
// contacts once, not once when installed and again when shown; when the group it
// read at installation is not the one shown, it reads again.
TEST(AddressPane, TheFirstShowReadsTheContactKeysOnce)
{
    // Statement prefixes counted in the log. The first marks the read of all contacts' keys, the
    // second the group-joined read.
    const QString allKeys = "select TCustomer.FCID from TCustomer order by";
    const QString groupKeys = "select TCustomer.FCID from TCustomer inner join TCustomerGroupInfo";
    struct Case {
        const char* what;
        bool groupAtInstall; // a group current when the pane is installed
        int allReads, groupReads;
    } cases[] = {
        {"all contacts at both", false, 1, 0},
        {"a group at installation", true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDM data;
        QSqlDatabase db = data.dm()->MainCon;
        addGroup(db, "客户", 0);
        const qint64 customers = groupId(db, "客户");
        // Three contacts go in 客户 and 赵六 in no group. All contacts gives 4 rows and the group
        // gives 3, so the row count shows which read produced the grid.
        for (const char* name : {"张三", "李四", "王五"})
            addContact(db, QString::fromUtf8(name), customers);
        ExecSql(db, "insert into TCustomer (FName, FMobilePhone1) values ('赵六', '13900139000')");
        ResetLoginState();
        LoginState().CurrentUser = "demo";
        LoginState().Balance = 90000;
        SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
        ResetCurrentGroup();
        // Makes installation read the group's keys. The show then switches to all contacts, giving
        // one read of each kind in this case.
        if (c.groupAtInstall)
            CurrentGroup().Id = int(customers);
        {
            // The log starts before the window exists, so it records every statement from
            // construction to the first show.
            StatementLog log(db);
            Tfrm_Main win;
            InstallAddressBook(&win);
            win.show();
            // Lets the show and any queued reloads run before the counts are checked.
            QCoreApplication::processEvents();
            auto* frame = qobject_cast<Tfram_Address*>(win.Frame(Tfrm_Main::FrameAddress));
            ASSERT_NE(frame, nullptr);
            // The window shows all contacts, as read at its show.
            EXPECT_EQ(CurrentGroup().Id, 0);
            EXPECT_EQ(frame->cxGrid1->model()->rowCount(), 4);
            EXPECT_EQ(log.Count(allKeys), c.allReads) << log.Statements().join('\n').toStdString();
            EXPECT_EQ(log.Count(groupKeys), c.groupReads);
            // Later reloads read again.
            frame->RefreshGrid();
            // An explicit refresh adds exactly one more read of all keys, whatever the case.
            EXPECT_EQ(log.Count(allKeys), c.allReads + 1);
        }
        TMSNPopUp::CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetShowMsgResponder({});
        ResetLoginState();
        ResetCurrentGroup();
    }
}

// 压缩数据库 closes and reopens the connections under the open address book: the
// grid keeps showing its contacts and 查找 still reads, whether the compaction
// went through or was refused.
TEST(AddressPane, GridAndSearchLiveOnAfterCompaction)
{
    // In the held case, a second open connection to the same data file stays open during the
    // command. The result message must then differ from the success text.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "compaction refused" : "compaction done");
        TestDM data;
        QSqlDatabase db = data.dm()->MainCon;
        addGroup(db, "客户", 0);
        const qint64 customers = groupId(db, "客户");
        for (const char* name : {"张三", "李四", "王五", "赵六"})
            addContact(db, QString::fromUtf8(name), customers);
        ResetLoginState();
        LoginState().CurrentUser = "demo";
        QStringList shown;
        SetShowMsgResponder([&](const TMsgRecord& r) {
            shown << r.text;
            return int(mrOk);
        });
        {
            Tfrm_Main win;
            InstallAddressBook(&win);
            InstallCoreCommands(&win);
            auto* frame = qobject_cast<Tfram_Address*>(win.Frame(Tfrm_Main::FrameAddress));
            ASSERT_NE(frame, nullptr);
            // The model pointer is taken before the compaction and used after it, so the grid must
            // keep this same model object.
            QAbstractItemModel* m = frame->cxGrid1->model();
            // Flattens every cell into one string joined by '|' so the contents before and after
            // compaction can be compared in a single check.
            auto cells = [&] {
                QStringList all;
                for (int r = 0; r < m->rowCount(); ++r)
                    for (int c = 0; c < m->columnCount(); ++c)
                        all << m->data(m->index(r, c)).toString();
                return all.join('|');
            };
            const QString before = cells();
            ASSERT_EQ(m->rowCount(), 4);
            ASSERT_TRUE(before.contains("王五"));

            QItemSelectionModel* sel = frame->cxGrid1->selectionModel();
            sel->clearSelection();
            sel->select(m->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            sel->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // Rows 1 and 2 are selected and row 2 is made current without changing the selection.
            // The test checks both survive the reopen.
            sel->setCurrentIndex(m->index(2, 0), QItemSelectionModel::NoUpdate);

            QSqlDatabase other;
            if (held)
                other = OpenDatabase(AppPath() + DataFileName, "holder", true);
            // The user opens 数据库备份/压缩/还原, clicks 压缩数据库, closes the dialog.
            SetDialogHook([](QDialog& d) {
                auto* dlg = qobject_cast<Tfrm_Data*>(&d);
                if (dlg)
                    QTest::mouseClick(dlg->cxButton1, Qt::LeftButton);
                return int(QDialog::Rejected);
            });
            win.Command("dxBarButton2Click")->trigger();
            SetDialogHook({});
            // Exactly one message appears: the compaction result.
            ASSERT_EQ(shown.size(), 1);
            if (held)
                EXPECT_NE(shown[0], "数据库压缩成功！");
            else
                EXPECT_EQ(shown[0], "数据库压缩成功！");
            // The handle is dropped first so no copy of the named connection remains when it is
            // closed.
            other = QSqlDatabase();
            CloseDatabase("holder");

            EXPECT_TRUE(data.dm()->MainDbOpen());
            EXPECT_EQ(m->rowCount(), 4);
            EXPECT_EQ(cells().toStdString(), before.toStdString());
            QList<int> chosen;
            for (const QModelIndex& i : frame->cxGrid1->selectionModel()->selectedRows())
                chosen << i.row();
            std::sort(chosen.begin(), chosen.end());
            EXPECT_EQ(chosen, (QList<int>{1, 2}));
            EXPECT_EQ(frame->cxGrid1->currentIndex().row(), 2);
            frame->edSearch->setText("王五");
            QTest::mouseClick(frame->btnSearch, Qt::LeftButton);
            // The search must still read through the reopened connection: only 王五 matches, so one
            // row.
            ASSERT_EQ(m->rowCount(), 1);
            EXPECT_TRUE(cells().contains("王五"));
            EXPECT_FALSE(cells().contains("张三"));
            // The count still at one shows the search raised no message of its own.
            EXPECT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        }
        TMSNPopUp::CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetShowMsgResponder({});
        ResetLoginState();
        ResetCurrentGroup();
    }
}
