// Zimbrel's file dialogs while it has the database open: shown on the data folder
// (also as the folder it remembers) they leave SQLite's locks with the tool, and a
// database file in use is never taken as a file to import or export.
#include "../MmsFixture.h"
#include "FileDialogAnswer.h"
#include "tests/core/ui/FileDialogWait.h"
#include "SqliteLocks.h"

#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsState.h"
#include "mmstool/ui/MmsUi.h"
#include "platform/DatabaseFiles.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace Zimbrel;

TEST(ToolFileDialogs, TheDataFolderShownLeavesTheToolsLocksAndItsFilesAreRefused)
{
    MmsFixture fx;
    ASSERT_TRUE(fx.dm->MainCon.isOpen());
    ExecSql(fx.dm->MainCon, "insert into TSysLog(FAddDate,FLogContent,FOp,FLogType) values(:a1,:a2,:a3,:a4)",
            {"2026-12-15", "row", "demo", "t"});
    const QString db = AppPath() + DataFileName;
    ASSERT_TRUE(DeadManLockHeld(db));
    QStringList msgs;
    SetShowMsgResponder([&](const TMsgRecord& r) {
        msgs << r.text;
        return int(mrOk);
    });
    const struct {
        const char* name;
        std::function<QString()> ask;
    } dialogs[] = {
        {"import", [] { return ShowOpenDialog(nullptr, "导入彩信", "彩信文件(Tms)|*.Tms"); }},
        {"picture", [] { return ShowOpenDialog(nullptr, "打开图像文件", "图像文件(jpg,gif)|*.jpg;*.gif"); }},
        {"export", [] { return ShowSaveDialog(nullptr, "导出彩信", "彩信文件(Tms)|*.Tms"); }},
    };
    for (const QString& remembered : {QString(), AppPath()}) {
        OpenPath = SavePath = remembered;
        for (const auto& d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + " remembering " + remembered.toStdString());
            bool listed = false;
            ListInNextFileDialog(AppPath(), listed);
            EXPECT_EQ(d.ask(), QString());
            EXPECT_TRUE(listed);
            EXPECT_TRUE(DeadManLockHeld(db));
            // The same dialog, the index picked as the file.
            msgs.clear();
            ChooseInNextFileDialog(db + "-shm");
            EXPECT_EQ(d.ask(), QString());
            EXPECT_EQ(msgs, QStringList{DatabaseFileRefusalText(db + "-shm")});
            EXPECT_TRUE(DeadManLockHeld(db));
        }
    }
    SetDialogHook({});
    SetShowMsgResponder({});
    OpenPath = SavePath = QString();
}
