// The run-task procedure: the send form as it opens for a stored occurrence.
#include "tests/tasks/ui/TaskFormsTest.h"
#include "tests/tasks/RunTaskRows.h"
#include "tasks/ui/RunTask.h"

#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

struct TOpened {
    int Mode = 0;
    QString Text;
    QStringList Mobile, Phs;
    QList<int> MobileIds, PhsIds;
    bool AllChecked = true;
};

class RunTaskTest : public TaskFormsTest {
protected:
    void SetUp() override
    {
        TaskFormsTest::SetUp();
        SetShowMsgResponder([this](const TMsgRecord& m) {
            msgs << m.text;
            return int(mrOk);
        });
        SetDialogHook([this](QDialog& d) {
            auto* f = qobject_cast<Tfrm_SendSms*>(&d);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            TOpened o;
            o.Mode = SendSmsMode;
            o.Text = f->cxMemo2->toPlainText();
            for (const auto& r : f->MobileList().rows()) {
                o.Mobile << r.Text;
                o.AllChecked = o.AllChecked && r.Checked;
            }
            for (const auto& r : f->PhsList().rows()) {
                o.Phs << r.Text;
                o.AllChecked = o.AllChecked && r.Checked;
            }
            o.MobileIds = f->LS_PhoneCID();
            o.PhsIds = f->LS_TelCID();
            opened << o;
            return int(QDialog::Rejected);
        });
        const QDateTime now(QDate(2024, 3, 4), QTime(10, 0));
        SetTaskClock([now] { return now; });
    }
    qint64 row(const QString& text, int recipients, const QStringList& cols)
    {
        return InsertRunTaskRow(fx.db(), text, recipients, cols);
    }
    QList<TOpened> opened;
    QStringList msgs;
};

TEST_F(RunTaskTest, PersonalisedListTaskOpensWithItsRowsAndIds)
{
    const qint64 id = row(QStringLiteral("<%姓名%>您好"), 2,
                          {QString(), QStringLiteral("13800000001\r\n13800000002\r\n"), QStringLiteral("02088886666\r\n"),
                           QStringLiteral("13800000001    张三\r\n13800000002    李四\r\n"),
                           QStringLiteral("02088886666    王五\r\n"), QStringLiteral("11\r\n12\r\n"),
                           QStringLiteral("31\r\n")});
    RunTask(id);
    ASSERT_EQ(opened.size(), 1);
    const TOpened& o = opened.first();
    EXPECT_EQ(o.Mode, 3);
    EXPECT_EQ(o.Text, QStringLiteral("<%姓名%>您好"));
    EXPECT_EQ(o.Mobile, (QStringList{QStringLiteral("13800000001    张三"), QStringLiteral("13800000002    李四")}));
    EXPECT_EQ(o.MobileIds, (QList<int>{11, 12}));
    EXPECT_EQ(o.Phs, QStringList{QStringLiteral("02088886666    王五")});
    EXPECT_EQ(o.PhsIds, QList<int>{31});
    EXPECT_TRUE(o.AllChecked);
    // Running does not complete the occurrence.
    EXPECT_FALSE(fx.scalar(QStringLiteral("select FTaskComp from TTaskInfo where FTaskID=:a1"), {id}).toBool());
}

TEST_F(RunTaskTest, PlainListTaskOpensInStandardMode)
{
    const qint64 id = row(QStringLiteral("  明天开会  "), 2,
                          {QString(), QStringLiteral("13800000001\r\n"), QStringLiteral("02088886666\r\n"),
                           QStringLiteral("13800000001    张三\r\n")});
    RunTask(id);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].Mode, 1);
    EXPECT_EQ(opened[0].Text, QStringLiteral("明天开会"));
    EXPECT_EQ(opened[0].Mobile, QStringList{QStringLiteral("13800000001")});
    EXPECT_EQ(opened[0].Phs, QStringList{QStringLiteral("02088886666")});
}

TEST_F(RunTaskTest, ConditionTaskTakesTheContactsTheBuilderSelects)
{
    QSqlQuery(fx.db()).exec(QStringLiteral("insert into TCustomer(FCID,FName,FMobilePhone1,FBirthday) values"
                                           "(7,'张三','13800000007','1990-03-04'),(8,'李四','13800000008','1990-05-01')"));
    SetBuildQueryCondition([](const QStringList&, const QDate& ref, QVariantList& values) {
        values << QStringLiteral("%") + ref.toString(QStringLiteral("-MM-dd"));
        return QStringLiteral(" where FBirthday like ?");
    });
    RunTask(row(QStringLiteral("<%姓名%>生日快乐"), 1, {QStringLiteral("生日 今天\r\n")}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].Mode, 3);
    EXPECT_EQ(opened[0].Mobile, QStringList{QStringLiteral("13800000007    张三")});
    EXPECT_EQ(opened[0].MobileIds, QList<int>{7});
}

TEST_F(RunTaskTest, ConditionTaskWithoutBuilderSaysSoAndOpensEmpty)
{
    RunTask(row(QStringLiteral("x"), 1, {QStringLiteral("row\r\n")}));
    EXPECT_EQ(msgs, QStringList{ConditionUnavailableText});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].Mobile.isEmpty());
}

TEST_F(RunTaskTest, MissingIdOpensAnEmptyForm)
{
    RunTask(4711);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].Mode, 1);
    EXPECT_TRUE(opened[0].Text.isEmpty());
    EXPECT_TRUE(opened[0].Mobile.isEmpty() && opened[0].Phs.isEmpty());
}

TEST_F(RunTaskTest, UnreadableRowOpensNothingAndThrows)
{
    QSqlQuery(fx.db()).exec(QStringLiteral("drop table TTaskInfo"));
    EXPECT_THROW(RunTask(1), std::exception);
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
