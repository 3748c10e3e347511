/*
 * Tests filling a QTreeWidget from the customer group table. ReadTree makes checkable items with
 * an optional root of id 0, ReadTree2 makes plain items with an image role, and FindNodeByID and
 * FindNodeByID2 look nodes up by id. The fixture builds a TDM in a temp home and inserts six
 * groups in id order, and shape flattens a tree into depth-marked text to compare. Query failures
 * must be logged under each function's name.
 */
#include "FixtureDb.h"
#include "TempHome.h"
#include "core/DM.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/TreeFill.h"

#include <QSqlQuery>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <memory>

namespace {

class TreeFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VEMRA_HOSTS", "127.0.0.1:9");
        qputenv("VEMRA_DESKTOP_DIR", (home.path() + "nodesktop").toUtf8());
        // Every core message is answered at once with a fixed code, so nothing waits on a user.
        SetCoreMsgHandler([](const QString&, const QString&, int, int) { return 0x400; });
        dm = std::make_unique<TDM>();
        // Groups in id order; "Child" (4) names parent 5, which comes after it.
        const char* rows[][2] = {{"A", "0"}, {" A1 ", "1"}, {"B", "0"}, {"Child", "5"}, {"C", "0"}, {"A1a", "2"}};
        for (auto& r : rows) {
            QSqlQuery q(dm->MainCon);
            q.prepare("insert into TCustomerGroupType(FName,FParentID) values(:a1,:a2)");
            q.bindValue(":a1", QString(r[0]));
            q.bindValue(":a2", QString(r[1]).toInt());
            ASSERT_TRUE(q.exec());
        }
    }
    void TearDown() override
    {
        // The TDM is destroyed while the message handler is still set.
        dm.reset();
        SetCoreMsgHandler(nullptr);
        qunsetenv("VEMRA_HOSTS");
        qunsetenv("VEMRA_DESKTOP_DIR");
    }
    const QString sql = "select * from TCustomerGroupType order by FCGTID";
    TempHome home;
    std::unique_ptr<TDM> dm;
};

// Walks the tree in preorder and writes depth dashes, the text, # and the id. For example, A1a at
// depth 2 with id 6 becomes --A1a#6.
QStringList shape(QTreeWidget& t)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(&t); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        out << QString(depth, '-') + (*it)->text(0) + "#" + (*it)->data(0, TreeIdRole).toString();
    }
    return out;
}

} // namespace

TEST_F(TreeFillTest, CheckTreeWithRoot)
{
    QTreeWidget tree;
    // The stale item must be gone afterwards, so ReadTree clears the tree first.
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"stale"}));
    ReadTree(sql, "FParentID", &tree, QString::fromUtf8("所有联系人"), "FName", "FCGTID");
    // Root first with id 0; children of parent 0 beside it; the child whose parent
    // came later at the top level; names trimmed.
    EXPECT_EQ(shape(tree), (QStringList{QString::fromUtf8("所有联系人#0"), "A#1", "-A1#2", "--A1a#6", "B#3", "Child#4",
                                        "C#5"}));
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        EXPECT_TRUE((*it)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ((*it)->checkState(0), Qt::Unchecked);
    }
    EXPECT_EQ(FindNodeByID(&tree, 6)->text(0), "A1a");
    EXPECT_EQ(FindNodeByID(&tree, 0), tree.topLevelItem(0));
    // An id that is not in the tree gives nullptr.
    EXPECT_EQ(FindNodeByID(&tree, 99), nullptr);
}

TEST_F(TreeFillTest, PlainTreeWithImages)
{
    QTreeWidget tree;
    ReadTree2(sql, "FParentID", &tree, QString(), "FName", "FCGTID");
    EXPECT_EQ(shape(tree), (QStringList{"A#1", "-A1#2", "--A1a#6", "B#3", "Child#4", "C#5"}));
    // Top-level groups get image 0 and children get image 1.
    EXPECT_EQ(FindNodeByID2(&tree, 1)->data(0, TreeImageRole).toInt(), 0);
    EXPECT_EQ(FindNodeByID2(&tree, 2)->data(0, TreeImageRole).toInt(), 1);
    // A child put at the top level for want of its parent keeps the child image.
    EXPECT_EQ(FindNodeByID2(&tree, 4)->data(0, TreeImageRole).toInt(), 1);
    EXPECT_FALSE(FindNodeByID2(&tree, 1)->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(TreeFillTest, FailureIsLoggedAndKeepsWhatWasAdded)
{
    QTreeWidget tree;
    // Even when the query fails, the root is still added and stays, and the failure goes to the
    // error log.
    ReadTree("select * from TNoSuchTable", "FParentID", &tree, "root", "FName", "FCGTID");
    EXPECT_EQ(shape(tree), QStringList{"root#0"});
    bool logged = false;
    for (const QString& l : ErrorLogLines())
        logged |= l.contains("TDM.ReadTree Error ");
    EXPECT_TRUE(logged);
    // The root left by ReadTree is cleared before this query fails, so no top-level item remains.
    ReadTree2(sql, "FNoColumn", &tree, QString(), "FName", "FCGTID");
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    logged = false;
    for (const QString& l : ErrorLogLines())
        logged |= l.contains("TDM.ReadTree2 Error ");
    EXPECT_TRUE(logged);
}
