// The depot's dialogs (new group, package choice, group and name) and the
// phrase picker over Vemra's phrase library.
#include "../MmsFixture.h"
#include "PhraseSeed.h"

#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDepot.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/ui/MmsDepotDialogs.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/SmsLibrary.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
class DepotDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            captions << r.caption;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
        MmsManageLaunchers() = TMmsManageLaunchers();
    }
    void touch(const QString& relative) { fx.home.writeFile("MmsDepot/" + relative, "pk"); }
    MmsFixture fx;
    QStringList msgs, captions;
};

QStringList listed(const QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}
} // namespace

TEST_F(DepotDialogs, GroupNames)
{
    QDir().mkpath(MmsDepotPath() + "节日");
    QDir().mkpath(MmsDepotPath() + "ABC");
    struct Case {
        const char* typed;
        const char* refusal; // nullptr: taken
        const char* folder;
    };
    const Case cases[] = {
        {"", "分组名不能为空！", nullptr},
        {"   ", "分组名不能为空！", nullptr},
        {"节日", "分组已存在！请重新输入分组名！", nullptr},
        {"  节日 ", "分组已存在！请重新输入分组名！", nullptr},
        {"abc", "分组已存在！请重新输入分组名！", nullptr},
        {"a/b", "分组名不能包含“/”、“\\”、“..”或控制字符！", nullptr},
        {"a\\b", "分组名不能包含“/”、“\\”、“..”或控制字符！", nullptr},
        {"..", "分组名不能包含“/”、“\\”、“..”或控制字符！", nullptr},
        {"x..y", "分组名不能包含“/”、“\\”、“..”或控制字符！", nullptr},
        {"a\tb", "分组名不能包含“/”、“\\”、“..”或控制字符！", nullptr},
        {"  新组 ", nullptr, "新组"},
    };
    for (const Case& c : cases) {
        msgs.clear();
        TfrmMmsGroup f;
        f.show();
        f.edtMmsGroupName->setText(QString::fromUtf8(c.typed));
        f.btnOK->click();
        if (c.refusal) {
            EXPECT_EQ(msgs, QStringList{QString::fromUtf8(c.refusal)}) << c.typed;
            EXPECT_NE(f.result(), int(QDialog::Accepted)) << c.typed;
            EXPECT_TRUE(f.isVisible()) << c.typed;
        } else {
            EXPECT_TRUE(msgs.isEmpty()) << c.typed;
            EXPECT_EQ(f.result(), int(QDialog::Accepted)) << c.typed;
        }
    }
    EXPECT_EQ(ListSubDirs(MmsDepotPath()), QStringList({"ABC", "新组", "节日"}));
    EXPECT_EQ(captions.value(0), "提示");
}

TEST_F(DepotDialogs, EnterConfirmsAndAFailedFolderIsAWarning)
{
    // A plain file where the depot should be: the folder cannot be made.
    DeleteDirTree(MmsDepotPath());
    fx.home.writeFile("MmsDepot", "not a folder");
    TfrmMmsGroup f;
    f.show();
    f.edtMmsGroupName->setText("春节");
    QTest::keyClick(f.edtMmsGroupName, Qt::Key_Return);
    EXPECT_EQ(msgs, QStringList{"无法创建分组【春节】！"});
    EXPECT_EQ(captions, QStringList{"警告"});
    EXPECT_NE(f.result(), int(QDialog::Accepted));

    QFile::remove(fx.home.file("MmsDepot"));
    msgs.clear();
    QTest::keyClick(f.edtMmsGroupName, Qt::Key_Return);
    EXPECT_TRUE(msgs.isEmpty());
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_TRUE(QFileInfo(MmsDepotPath() + "春节").isDir());
}

TEST_F(DepotDialogs, GroupAndNameRefusesAnEmptyDepotUntilAGroupIsMade)
{
    {
        TfrmSelectMmsGroup f;
        f.edtMmsName->setText("春节问候");
        f.btnOK->click();
        EXPECT_EQ(msgs, QStringList{"请先选择彩信分组，如果没有请在彩信仓库管理添加彩信分组！"});
        EXPECT_NE(f.result(), int(QDialog::Accepted));
    }
    QString error;
    ASSERT_TRUE(AddMmsGroup("节日", &error)) << error.toStdString();
    ASSERT_TRUE(AddMmsGroup("问候", &error));
    msgs.clear();
    TfrmSelectMmsGroup f;
    ASSERT_EQ(f.cbbMmsGroup->count(), 2);
    EXPECT_EQ(f.cbbMmsGroup->currentText(), "节日");
    EXPECT_FALSE(f.cbbMmsGroup->isEditable());
    f.edtMmsName->setText("   ");
    f.btnOK->click();
    EXPECT_EQ(msgs, QStringList{"请先输入彩信名称！"});
    EXPECT_NE(f.result(), int(QDialog::Accepted));
    f.cbbMmsGroup->setCurrentIndex(1);
    f.edtMmsName->setText("  生日快乐 ");
    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.Group, "问候");
    EXPECT_EQ(f.MmsName, "生日快乐");

    // The launcher hands both back, and nothing on cancel.
    SetDialogHook([](QDialog& d) {
        auto& s = static_cast<TfrmSelectMmsGroup&>(d);
        s.edtMmsName->setText(" 元旦 ");
        s.btnOKClick();
        return d.result();
    });
    QString group, name;
    ASSERT_TRUE(ShowSelectMmsGroup(&group, &name));
    EXPECT_EQ(group, "节日");
    EXPECT_EQ(name, "元旦");
    SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
    group = name = "kept";
    EXPECT_FALSE(ShowSelectMmsGroup(&group, &name));
    EXPECT_EQ(group, "kept");
}

TEST_F(DepotDialogs, PackagePickerGivesTheFullPath)
{
    touch("节日/春节.Tms");
    touch("节日/元旦.tms");
    touch("节日/说明.txt");
    touch("节日/老的/旧.Tms");
    touch("根.Tms");
    TfrmSelectMmsRes f;
    QTreeWidgetItem* root = f.tvMmsDepot->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "彩信仓库");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(listed(f.flbMmsFiles), QStringList{"根.Tms"});
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* group = root->child(0);
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->child(0)->text(0), "老的");

    f.tvMmsDepot->setCurrentItem(group);
    EXPECT_EQ(listed(f.flbMmsFiles), QStringList({"元旦.tms", "春节.Tms"}));
    f.btnOK->click(); // nothing chosen: nothing happens
    EXPECT_NE(f.result(), int(QDialog::Accepted));
    f.flbMmsFiles->setCurrentRow(1);
    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.ResultPath, MmsDepotPath() + "节日/春节.Tms");

    f.tvMmsDepot->setCurrentItem(group->child(0));
    EXPECT_EQ(listed(f.flbMmsFiles), QStringList{"旧.Tms"});

    SetDialogHook([](QDialog& d) {
        auto& s = static_cast<TfrmSelectMmsRes&>(d);
        s.tvMmsDepot->setCurrentItem(s.tvMmsDepot->topLevelItem(0)->child(0));
        QListWidgetItem* item = s.flbMmsFiles->item(0);
        s.flbMmsFiles->setCurrentItem(item);
        emit s.flbMmsFiles->itemDoubleClicked(item);
        return d.result();
    });
    QString path;
    ASSERT_TRUE(ShowSelectMmsRes(&path));
    EXPECT_EQ(path, MmsDepotPath() + "节日/元旦.tms");
}

TEST_F(DepotDialogs, PickerMakesAMissingDepot)
{
    DeleteDirTree(MmsDepotPath());
    TfrmSelectMmsRes f;
    EXPECT_TRUE(QFileInfo(MmsDepotPath()).isDir());
    EXPECT_EQ(f.flbMmsFiles->count(), 0);
}

TEST_F(DepotDialogs, TheManagerOffersThemOnceInstalled)
{
    InstallMmsDepotLaunchers();
    TfrmMmsManage w;
    ASSERT_TRUE(w.btnAddGroup->isEnabled());
    ASSERT_TRUE(w.btnSelectRes->isEnabled()); // type 0: the depot's packages
    SetDialogHook([](QDialog& d) {
        auto& g = static_cast<TfrmMmsGroup&>(d);
        g.edtMmsGroupName->setText("促销");
        g.btnOKClick();
        return d.result();
    });
    w.btnAddGroup->click();
    ASSERT_EQ(w.tvMMSManage->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(w.tvMMSManage->topLevelItem(0)->child(0)->text(0), "促销");
}

// --- phrases ------------------------------------------------------------------------

namespace {
class SmsLibrary : public DepotDialogs {
protected:
    void SetUp() override
    {
        DepotDialogs::SetUp();
        const QSqlDatabase db = fx.dm->MainCon;
        holidays = SeedPhraseCategory(db, " 节日 ", 0);
        spring = SeedPhraseCategory(db, "春节", holidays);
        // Its parent comes later in FLSTID order.
        orphan = SeedPhraseCategory(db, "祝福", holidays + 3);
        later = SeedPhraseCategory(db, "问候", 0);
        ASSERT_GT(later, orphan);
        ASSERT_EQ(later, holidays + 3);
        SeedPhrase(db, "  新年好  ", spring);
        SeedPhrase(db, "节日快乐", holidays);
        SeedPhrase(db, "你好", later);
    }
    static QTreeWidgetItem* top(TfrmSmsLibrary& f, const QString& name)
    {
        for (int i = 0; i < f.tvGroup->topLevelItemCount(); ++i)
            if (f.tvGroup->topLevelItem(i)->text(0) == name)
                return f.tvGroup->topLevelItem(i);
        return nullptr;
    }
    static QStringList shown(const TfrmSmsLibrary& f)
    {
        QStringList out;
        for (int r = 0; r < f.model->rowCount(); ++r)
            out << f.model->item(r, 1)->text();
        return out;
    }
    qint64 holidays = 0, spring = 0, orphan = 0, later = 0;
};
} // namespace

TEST_F(SmsLibrary, TreeRowsAndPhraseBox)
{
    TfrmSmsLibrary f;
    f.show();
    QStringList tops;
    for (int i = 0; i < f.tvGroup->topLevelItemCount(); ++i)
        tops << f.tvGroup->topLevelItem(i)->text(0);
    EXPECT_EQ(tops, QStringList({"所有短语", "节日", "祝福", "问候"}));
    QTreeWidgetItem* h = top(f, "节日");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->childCount(), 1);
    EXPECT_EQ(h->child(0)->text(0), "春节");
    EXPECT_NE(h->icon(0).pixmap(16).toImage(), h->child(0)->icon(0).pixmap(16).toImage());

    struct Case {
        QTreeWidgetItem* node;
        QStringList phrases;
    };
    const Case cases[] = {
        {h, {"节日快乐"}},                       // only its own, not its child's
        {h->child(0), {"新年好"}},               // trimmed
        {top(f, "祝福"), {}},
        {top(f, "所有短语"), {"新年好", "节日快乐", "你好"}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.node, nullptr);
        const QRect r = f.tvGroup->visualItemRect(c.node);
        QTest::mouseClick(f.tvGroup->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(shown(f), c.phrases) << c.node->text(0).toStdString();
    }
    EXPECT_TRUE(h->isExpanded());

    f.grdSmsCellClick(0);
    EXPECT_EQ(f.mmoSms->toPlainText(), "新年好");
    f.grdSmsCellClick(7); // past the rows: the box keeps its text
    EXPECT_EQ(f.mmoSms->toPlainText(), "新年好");
    f.mmoSms->setPlainText("  新年好，万事如意  ");
    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.Phrase, "新年好，万事如意");
}

TEST_F(SmsLibrary, LauncherAndAnEmptyLibrary)
{
    SetDialogHook([](QDialog& d) {
        auto& s = static_cast<TfrmSmsLibrary&>(d);
        s.tvGroupClick(s.tvGroup->topLevelItem(0));
        s.grdSmsCellClick(2);
        s.btnOKClick();
        return d.result();
    });
    QString text;
    ASSERT_TRUE(ShowSmsLibrary(&text));
    EXPECT_EQ(text, "你好");
    SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(ShowSmsLibrary(&text));

    ExecSql(fx.dm->MainCon, "delete from TLibSms");
    ExecSql(fx.dm->MainCon, "delete from TLibSmsType");
    TfrmSmsLibrary f;
    f.show();
    ASSERT_EQ(f.tvGroup->topLevelItemCount(), 1);
    EXPECT_EQ(f.tvGroup->topLevelItem(0)->text(0), "所有短语");
    f.tvGroupClick(f.tvGroup->topLevelItem(0));
    EXPECT_EQ(f.model->rowCount(), 0);
    f.grdSmsCellClick(0);
    f.btnOKClick();
    EXPECT_EQ(f.Phrase, "");
}
