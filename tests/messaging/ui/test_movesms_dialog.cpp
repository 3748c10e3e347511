/*
 * Tests for the dialog that moves or copies a stored message into another folder, run against the
 * fixture database that TestDM supplies. DialogEnv sets the current user and installs a
 * message-box responder that records every box and answers OK. The second test also installs a
 * dialog hook, so ShowMoveSms runs the hook's lambda in place of a modal exec and returns what it
 * returns. The destructor clears both global seams.
 */
#include "TestDM.h"
#include "core/DM.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/MoveSms.h"

#include <QDialog>
#include <QSqlQuery>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The dialog reads DM->MainCon; a bare TDM shell is enough around a fixture database.
struct DialogEnv {
    // Fixture data whose connection the dialog reads through dm()->MainCon.
    TestDM data;
    // Message boxes in the order they were shown.
    std::vector<TMsgRecord> shown;
    DialogEnv()
    {
        // The tree's root caption comes from this user name, as the first test checks.
        LoginState().CurrentUser = "测试账号";
        SetShowMsgResponder([this](const TMsgRecord& r) {
            shown.push_back(r);
            return int(mrOk);
        });
    }
    QSqlDatabase db() const { return data.dm()->MainCon; }
    // Gives the first column of the first row, or an invalid QVariant when the query fails or
    // returns no rows; toInt on that gives 0.
    QVariant scalar(const QString& sql) const
    {
        QSqlQuery q(db());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    // Both seams are process-wide, so they are cleared here to keep later tests from calling into
    // a destroyed env.
    ~DialogEnv()
    {
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
    }
};

// Assumes a single top-level node whose children are indexed by folder code; the first test checks
// that child 2 has the sent-messages caption.
QTreeWidgetItem* folderNode(Tfrm_MoveSms& d, int code)
{
    return d.cxTreeView1->topLevelItem(0)->child(code);
}
} // namespace

TEST(MoveSmsDialog, TreeCaptionsAndSameFolderWarningKeepsItOpen)
{
    DialogEnv env;
    Tfrm_MoveSms d;
    // With Mode 2 the title checked below is the copy caption.
    d.Mode = 2;
    d.SourceFolder = 2;
    d.FormShow();
    EXPECT_EQ(d.windowTitle(), "复制到...");
    QTreeWidgetItem* root = d.cxTreeView1->topLevelItem(0);
    EXPECT_EQ(root->text(0), "测试账号");
    ASSERT_EQ(root->childCount(), 6);
    EXPECT_EQ(root->child(2)->text(0), "已发送短信");
    // The root is no folder: nothing happens.
    d.cxTreeView1->setCurrentItem(root);
    // With the root selected, OK shows no box and result stays 0, so the dialog is not accepted.
    d.btnOKClick();
    EXPECT_TRUE(env.shown.empty());
    EXPECT_EQ(d.result(), 0);
    // Choosing folder 2, the same as SourceFolder, gives a warning and leaves result at 0.
    d.cxTreeView1->setCurrentItem(folderNode(d, 2));
    d.btnOKClick();
    ASSERT_EQ(env.shown.size(), 1u);
    EXPECT_EQ(env.shown[0].text, "您选择的文件夹与选择前是同一个文件夹,请重新选择!");
    EXPECT_EQ(env.shown[0].type, mtWarning);
    EXPECT_EQ(d.result(), 0);
}

TEST(MoveSmsDialog, LauncherMovesToTheChosenFolderAndRefusalsKeepItOpen)
{
    DialogEnv env;
    QSqlQuery q(env.db());
    ASSERT_TRUE(q.exec("insert into TSendSmsList (FFolderId, FSmsText, FSendTime, FMobListCount)"
                       " values (2, 'x', '2026-01-01 00:00:00', 1)"));
    // The same id links the phone-list row and is passed to ShowMoveSms.
    const int id = q.lastInsertId().toInt();
    ASSERT_TRUE(q.exec(QString("insert into TSendSmsPhoneList (FSmsId, FMobilephone) values (%1, '13800000000')")
                           .arg(id)));
    int target = 3;
    // target is captured by reference, so setting it to 5 later changes the folder the second call
    // picks.
    SetDialogHook([&target](QDialog& dlg) {
        auto& d = static_cast<Tfrm_MoveSms&>(dlg);
        d.cxTreeView1->setCurrentItem(d.cxTreeView1->topLevelItem(0)->child(target));
        d.btnOKClick();
        return d.result();
    });
    // The hook picks folder 3, so the row's FFolderId changes from 2 to 3 and no box appears.
    EXPECT_TRUE(ShowMoveSms(1, 2, id, 0));
    EXPECT_EQ(env.scalar("select FFolderId from TSendSmsList").toInt(), 3);
    EXPECT_TRUE(env.shown.empty());
    // The message is gone meanwhile: the failure is shown in Chinese and logged, nothing is written,
    // and the dialog stays open with the folder chosen.
    ASSERT_TRUE(q.exec("delete from TSendSmsList"));
    target = 5;
    EXPECT_FALSE(ShowMoveSms(2, 3, id, 0));
    ASSERT_EQ(env.shown.size(), 1u);
    EXPECT_EQ(env.shown[0].type, mtError);
    EXPECT_EQ(env.shown[0].text, "该短信已不存在（可能已被删除或转移），未能转移或复制。");
    EXPECT_EQ(env.scalar("select count(*) from TSendSmsList").toInt(), 0);
    // The last error-log line names the OK handler as cxButton1Click.
    EXPECT_TRUE(ErrorLogLines().last().contains("Tfrm_MoveSms.cxButton1Click Error "));
}
