#include "../ContactsFixture.h"
#include "UiFixture.h"
#include "contacts/ui/InsertInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(InsertInfoUi, MapsChecksImportsIntoTheGroupAndCloses)
{
    TempHome home;
    FixtureDb fx(home);
    MsgLog msgs;
    const qint64 g = AddTestGroup(fx.db(), "客户");
    home.writeFile("in.csv", "姓名,手机\r\n\"张,三\",13800000001\r\n李四,13800000002\r\n");
    DialogDriver drive([&](QDialog& d) {
        auto& f = static_cast<Tfrm_InsertInfo&>(d);
        f.OpenFile(home.file("in.csv"));
        EXPECT_EQ(f.cxListView1->rowCount(), 2);
        EXPECT_EQ(f.cxListView1->item(0, 2)->text(), "张,三"); // quotes respected in the preview
        f.btnImport->click();
        EXPECT_EQ(msgs.texts().last(), "您还没有选择文件字段！");
        f.cxListView1->item(0, 0)->setCheckState(Qt::Checked);
        f.cxListView1->item(1, 0)->setCheckState(Qt::Checked);
        auto index = [&](const char* col) {
            for (int i = 0; i < f.Fields().size(); ++i)
                if (f.Fields()[i].fieldName == col)
                    return i;
            return -1;
        };
        EXPECT_TRUE(f.MapRow(0, index("FName")));
        EXPECT_FALSE(f.MapRow(1, index("FName")));
        EXPECT_EQ(msgs.texts().last(), ImportFieldTakenText);
        EXPECT_TRUE(f.MapRow(1, index("FMobilePhone1")));
        f.cbTitles->setChecked(true);
        f.btnImport->click();
        return -1;
    });
    EXPECT_TRUE(ShowInsertInfo(g));
    EXPECT_EQ(msgs.texts().last(), "总共导入 2 条记录!");
    EXPECT_EQ(CountRows(fx.db(), "select count(*) from TCustomerGroupInfo where FGroupID=:a1", {{":a1", g}}), 2);
    EXPECT_EQ(fx.scalar("select FName from TCustomer order by FCID").toString(), "张,三");
}
