// The core dialogs on the main window's commands.
#include "FixtureDb.h"
#include "TempHome.h"

#include "core/DM.h"
#include "core/LoginState.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/ui/CoreCommands.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each command is triggered with a dialog hook that records the window title and rejects. Each
// dialog is identified without running its work.
TEST(CoreCommands, DialogsOpenFromTheirCommands)
{
    TempHome home;
    FixtureDb db{home};
    ResetLoginState();
    LoginState().CurrentUser = QStringLiteral("demo");
    SetShowMsgResponder([](const TMsgRecord&) { return int(mrOk); });
    auto w = std::make_unique<Tfrm_Main>();
    InstallCoreCommands(w.get());
    struct Row {
        const char* handler;
        const char* title;
    };
    const Row rows[] = {
        {"dxBarButton10Click", "账户注册"},
        {"dxBarButton26Click", "修改密码"},
        {"cxButton10Click", "系统设置"},
        {"dxBarButton41Click", "企业签名设置"},
        {"dxBarButton3Click", "手机归属地查询"},
        {"dxBarButton23Click", "关于"},
        {"dxBarButton2Click", "数据库备份/压缩/还原"},
    };
    for (const Row& r : rows) {
        QAction* a = w->Command(r.handler);
        // With the demo user logged in, every listed command must be enabled.
        ASSERT_TRUE(a->isEnabled()) << r.handler;
        QString title;
        SetDialogHook([&](QDialog& d) {
            title = d.windowTitle();
            return int(QDialog::Rejected);
        });
        a->trigger();
        EXPECT_EQ(title, QString::fromUtf8(r.title)) << r.handler;
    }
    // The location download reports in the status bar.
    for (int result : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        SetDialogHook([&](QDialog&) { return result; });
        w->Command("dxBarButton4Click")->trigger();
        EXPECT_EQ(w->StatusPanel(2)->text(), result == QDialog::Accepted ? QStringLiteral("更新手机归属地成功！")
                                                                          : QStringLiteral("更新手机归属地失败！"));
    }
    EXPECT_TRUE(w->Command("dxBarButton36Click")->isEnabled());
    SetDialogHook({});
    SetShowMsgResponder({});
    // The window is destroyed before the open notices are closed.
    w.reset();
    TMSNPopUp::CloseAll();
}

} // namespace
