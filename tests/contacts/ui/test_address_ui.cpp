#include "../ContactsFixture.h"
#include "UiFixture.h"
#include "contacts/ContactListModel.h"
#include "contacts/ui/AddCustomerForm.h"
#include "contacts/ui/AddCustomerGroupForm.h"
#include "contacts/ui/Address.h"
#include "messaging/ui/SendSms.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

struct AddressUi : ::testing::Test {
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    MsgLog msgs;
    int group = 0;
    QString groupName;
    int treeGroup = -1;
    int changed = 0;
    QList<TSendHandOver> handed;
    qint64 g1 = AddTestGroup(db, "客户");
    qint64 g2 = AddTestGroup(db, "同事");
    qint64 a = AddTestContact(db, "张三", "13900000001", {g1}, "Z");
    qint64 b = AddTestContact(db, "李四", "13900000001", {g1, g2}, "L");
    qint64 c = AddTestContact(db, "王五", "07551234567", {g2}, "W");
    qint64 d = AddTestContact(db, "赵六", "1012345678", {g1}, "Z");
    qint64 e = AddTestContact(db, "钱七", "12345", {g1}, "Q");
    std::unique_ptr<Tfram_Address> frame;

    void SetUp() override
    {
        AddressHooks() = {};
        AddressHooks().currentGroupId = [this] { return group; };
        AddressHooks().currentGroupName = [this] { return groupName; };
        AddressHooks().contactsChanged = [this] { ++changed; };
        AddressHooks().selectedTreeGroup = [this](int* id) {
            *id = treeGroup;
            return treeGroup >= 0;
        };
        AddressHooks().openSendForm = [this](const TSendHandOver& h) { handed << h; };
        frame = std::make_unique<Tfram_Address>();
        frame->GetGridView(1);
        frame->RefreshGrid();
    }
    void TearDown() override
    {
        frame.reset();
        AddressHooks() = DefaultAddressHooks();
    }
    void selectRows(const QList<int>& rows)
    {
        frame->cxGrid1->clearSelection();
        for (int r : rows)
            frame->cxGrid1->selectionModel()->select(frame->Model()->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    qint64 members(qint64 contact)
    {
        return CountRows(db, "select count(*) from TCustomerGroupInfo where FCustomerID=:a1", {{":a1", contact}});
    }
};

} // namespace

TEST_F(AddressUi, ViewColumnsHiddenKeysAndTheLabel)
{
    TContactListModel* m = frame->Model();
    EXPECT_EQ(m->ViewColumnCount(), 6);
    EXPECT_TRUE(frame->cxGrid1->isColumnHidden(6));
    EXPECT_TRUE(frame->cxGrid1->isColumnHidden(8));
    EXPECT_FALSE(frame->cxGrid1->isColumnHidden(5));
    EXPECT_EQ(frame->cxGrid1->columnWidth(0), 120);
    EXPECT_EQ(m->rowCount(), 5);
    selectRows({0, 2});
    EXPECT_EQ(frame->lbSelected->text(), "共选择2行");
    frame->btnReverseSelectClick();
    EXPECT_EQ(frame->lbSelected->text(), "共选择3行");
    EXPECT_EQ(frame->SelectedRows().size(), 3);
    frame->btnNoSelectAllClick();
    EXPECT_EQ(frame->lbSelected->text(), "共选择0行");
    frame->btnSelectAllClick();
    EXPECT_EQ(frame->lbSelected->text(), "共选择5行");

    // A view of no columns: reload, search and A-Z do nothing.
    RunSql(db, "insert into TCustomerGridViewType(FCGVTID,FTypeName,FIsDefault) values(2,'空',0)");
    frame->GetGridView(2);
    EXPECT_EQ(m->columnCount(), 0);
    frame->RefreshGrid();
    frame->btnAClick("Z");
    frame->btnSearchClick();
    EXPECT_EQ(m->rowCount(), 0);
}

TEST_F(AddressUi, GroupLettersAndSearch)
{
    group = int(g2);
    frame->RefreshGrid();
    EXPECT_EQ(frame->Model()->rowCount(), 2);
    // Letter and search ignore the group.
    frame->btnAClick("Z");
    EXPECT_EQ(frame->Model()->rowCount(), 2);
    EXPECT_EQ(frame->Model()->Key(1).name, "赵六");
    frame->cbSearchField->setCurrentIndex(3);
    frame->edSearch->setText(" 0001 ");
    frame->btnSearch->click();
    EXPECT_EQ(frame->Model()->rowCount(), 2);
    frame->btnClearEdit->click();
    EXPECT_TRUE(frame->edSearch->text().isEmpty());
    EXPECT_EQ(frame->FocusedRow(), 0);
}

TEST_F(AddressUi, StandardAndLongHandOvers)
{
    selectRows({0, 1, 2, 3, 4});
    frame->btnframSendSms->click();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].kind, TSendHandOver::Standard);
    EXPECT_EQ(handed[0].mobileRows, (QStringList{"13900000001    李四"}));
    EXPECT_EQ(handed[0].phsNumbers, (QStringList{"07551234567", "01012345678"}));
    frame->btnframSendlongSms->click();
    EXPECT_EQ(handed[1].kind, TSendHandOver::Long);
    EXPECT_EQ(handed[1].mobileNumbers, (QStringList{"13900000001"}));
    EXPECT_EQ(handed[1].phsNumbers.size(), 2);
    frame->N8Click();
    EXPECT_EQ(handed[2].kind, TSendHandOver::LongFromMenu);
    EXPECT_TRUE(handed[2].phsNumbers.isEmpty());
    frame->btnSendSelfhoodSms->click();
    EXPECT_EQ(handed[3].kind, TSendHandOver::Personal);
    EXPECT_EQ(handed[3].mobileRows, (QStringList{"13900000001    张三"}));
    EXPECT_EQ(handed[3].phoneCid, (QStringList{QString::number(a)}));
    EXPECT_EQ(handed[3].phsNumbers, (QStringList{"07551234567"})); // taken as stored: 1012345678 passes no check
    // Nothing selected: nothing handed over.
    frame->cxGrid1->clearSelection();
    frame->btnframSendSms->click();
    EXPECT_EQ(handed.size(), 4);
}

TEST_F(AddressUi, PersonalLimitOf500)
{
    for (int i = 0; i < 496; ++i)
        AddTestContact(db, QString("c%1").arg(i), QString("138%1").arg(i, 8, 10, QChar('0')));
    frame->RefreshGrid();
    ASSERT_EQ(frame->Model()->rowCount(), 501);
    frame->btnSelectAllClick();
    frame->btnSendSelfhoodSmsClick();
    EXPECT_TRUE(handed.isEmpty());
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].text, "个性短信发送不能超出500条,发送界面已经选择了0个手机号!");
    frame->cxGrid1->selectionModel()->select(frame->Model()->index(500, 0),
                                            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    frame->btnSendSelfhoodSmsClick();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].mobileNumbers.size(), 1 + 495); // one repeated number, one unusable
}

TEST_F(AddressUi, RemoveFromGroupAndDelete)
{
    // The whole book shown: nothing is removed.
    selectRows({0, 1});
    frame->btnDelFromGroupClick();
    EXPECT_EQ(msgs.shown.last().text, "您确定要将您选择的联系人从分组中删除吗？");
    EXPECT_EQ(members(a), 1);
    EXPECT_EQ(members(b), 2);
    group = int(g1);
    groupName = "客户";
    frame->RefreshGrid();
    selectRows({1}); // 李四
    msgs.answer = mrCancel;
    frame->btnDelFromGroupClick();
    EXPECT_EQ(members(b), 2);
    msgs.answer = mrOk;
    frame->btnDelFromGroupClick();
    EXPECT_EQ(msgs.shown.last().text, "您确定要将您选择的联系人从客户分组中删除吗？");
    EXPECT_EQ(members(b), 1);
    EXPECT_EQ(frame->Model()->rowCount(), 3);
    selectRows({0});
    frame->btnQuiteDelClick();
    EXPECT_EQ(msgs.shown.last().text, "您确定要彻底删除您选择的联系人记录吗？");
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer where FCID=:a1", {{":a1", a}}), 0);
    EXPECT_EQ(members(a), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(frame->Model()->rowCount(), 2);
}

TEST_F(AddressUi, MoveNeedsATreeGroupAndCopyOpensTheGroupEditor)
{
    selectRows({0, 2});
    frame->N2Click();
    EXPECT_EQ(msgs.shown.last().text, "您还没有选择该用户对应分组！请点击窗体左边分组。");
    QList<qint64> seenIds;
    qint64 seenSource = -1;
    int seenMode = 0;
    DialogDriver drive([&](QDialog& dlg) {
        auto& f = static_cast<Tfrm_AddCustomerGroup&>(dlg);
        seenIds = f.ContactIds;
        seenSource = f.SourceGroupId;
        seenMode = f.Mode;
        return int(QDialog::Rejected);
    });
    treeGroup = int(g1);
    frame->N2Click();
    EXPECT_EQ(seenMode, 2);
    EXPECT_EQ(seenIds, (QList<qint64>{a, c}));
    EXPECT_EQ(seenSource, g1);
    frame->N3Click();
    EXPECT_EQ(seenMode, 3);
    EXPECT_EQ(seenSource, 0);
}

TEST_F(AddressUi, EditOpensTheFocusedContactWithItsGroups)
{
    int mode = 0;
    QString ids, names;
    qint64 id = 0;
    DialogDriver drive([&](QDialog& dlg) {
        auto& f = static_cast<Tfrm_AddCustomer&>(dlg);
        mode = f.Mode;
        ids = f.GroupIds;
        names = f.cxPopupEdit1->text();
        id = f.ContactId;
        EXPECT_EQ(f.Text("FName")->text(), "李四");
        return int(QDialog::Rejected);
    });
    frame->cxGrid1->setCurrentIndex(frame->Model()->index(1, 0));
    frame->btnEditClick();
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(id, b);
    EXPECT_EQ(ids, QString("%1,%2").arg(g1).arg(g2));
    EXPECT_EQ(names, "客户,同事");
    frame->N1Click();
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(changed, 0);
}

TEST_F(AddressUi, EditModeChecksCellsAndShowsTheMessage)
{
    frame->rbEditMode->setChecked(true);
    TContactListModel* m = frame->Model();
    EXPECT_TRUE(m->EditMode());
    EXPECT_FALSE(m->setData(m->index(0, 2), "abc", Qt::EditRole));
    EXPECT_EQ(msgs.shown.last().text, "您输入的手机号码为非法字符！");
    EXPECT_TRUE(m->setData(m->index(0, 0), "王小明", Qt::EditRole));
    EXPECT_EQ(CountRows(db, "select count(*) from TCustomer where FFistAlphabet='W'"), 2);
    frame->rbScanMode->setChecked(true);
    EXPECT_FALSE(m->EditMode());
}

TEST_F(AddressUi, PrintPreviewRunsThroughTheSeam)
{
    bool previewed = false;
    DialogDriver drive([&](QDialog& dlg) {
        previewed = qobject_cast<QPrintPreviewDialog*>(&dlg) != nullptr;
        EXPECT_EQ(dlg.windowTitle(), "通讯录信息");
        return int(QDialog::Rejected);
    });
    frame->btnPrintClick();
    EXPECT_TRUE(previewed);
}

TEST_F(AddressUi, HandOverFillsANewSendForm)
{
    AddressHooks().openSendForm = DefaultAddressHooks().openSendForm;
    QStringList mobile, phs, phsNumbers;
    QList<int> cids;
    int mode = 0;
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_SendSms&>(d);
        mode = SendSmsMode;
        for (const auto& r : f.MobileList().rows())
            mobile << r.Text;
        for (const auto& r : f.PhsList().rows())
            phs << r.Text;
        phsNumbers = f.SendTelList();
        cids = f.LS_PhoneCID();
        return int(QDialog::Rejected);
    });
    selectRows({0, 1, 2, 3});
    frame->btnframSendSmsClick();
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(mobile, (QStringList{"13900000001    李四"}));
    EXPECT_EQ(phsNumbers, (QStringList{"07551234567", "01012345678"}));
    mobile.clear();
    phs.clear();
    frame->btnSendSelfhoodSmsClick();
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(mobile, (QStringList{"13900000001    张三"}));
    EXPECT_EQ(cids, (QList<int>{int(a)}));
    EXPECT_EQ(phs, (QStringList{"07551234567    王五"}));
}

TEST(AddressHandOver, ThirtyThousandContactsReachTheSendFormAtOnce)
{
    TempHome home;
    FixtureDb fx{home};
    QSqlDatabase db = fx.db();
    MsgLog msgs;
    constexpr int N = 30000;
    {
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare("insert into TCustomer(FName,FMobilePhone1,FFistAlphabet,FSex,FState) "
                              "values(:a1,:a2,'K','男',0)"));
        for (int i = 0; i < N; ++i) {
            q.bindValue(":a1", QStringLiteral("客户%1").arg(i));
            q.bindValue(":a2", QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(db.commit());
    }
    AddressHooks() = DefaultAddressHooks();
    AddressHooks().currentGroupId = [] { return 0; };
    Tfram_Address frame;
    frame.GetGridView(1);
    frame.RefreshGrid();
    ASSERT_EQ(frame.Model()->rowCount(), N);
    frame.btnSelectAll->click();
    EXPECT_EQ(frame.lbSelected->text(), QString::fromUtf8("共选择30000行"));

    QElapsedTimer clock;
    qint64 elapsed = -1;
    int rows = -1;
    QString caption;
    bool busyAfterShow = true;
    DialogDriver drv([&](QDialog& d) {
        elapsed = clock.elapsed();
        auto* f = qobject_cast<Tfrm_SendSms*>(&d);
        if (f) {
            rows = f->MobileList().count();
            caption = f->gbMobile->title();
        }
        busyAfterShow = QGuiApplication::overrideCursor() != nullptr;
        return int(QDialog::Rejected);
    });
    clock.start();
    frame.btnframSendSms->click();
    EXPECT_EQ(rows, N);
    EXPECT_EQ(caption, QString::fromUtf8("手机号码 （数量30000，选中30000）"));
    EXPECT_GE(elapsed, 0);
    // About a second alone; the bound leaves room for a loaded machine running every test at once.
    EXPECT_LT(elapsed, 3000) << "the hand-over of 30,000 rows took " << elapsed << " ms";
    EXPECT_FALSE(busyAfterShow) << "the hourglass ends once the form shows its rows";
    AddressHooks() = DefaultAddressHooks();
}
