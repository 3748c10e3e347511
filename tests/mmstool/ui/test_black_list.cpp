// The send page against the gateway simulator with contacts in Vemra's black list:
// however a number came onto the page, a blacklisted one is never sent to.
#include "Pictures.h"
#include "../MmsFixture.h"
#include "FileDialogAnswer.h"
#include "GatewaySim.h"

#include "core/Public.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsRecords.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsState.h"
#include "mmstool/MmsTables.h"
#include "mmstool/ui/InputTels.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsRecords.h"
#include "platform/FileModes.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
const QString kFirst = QStringLiteral("13900000001");
const QString kBlocked = QStringLiteral("13900000002");
const QString kLast = QStringLiteral("13900000003");
const QString kOtherBlocked = QStringLiteral("13900000004");
const QString kOldPath = QStringLiteral("SendLog/20261201/08000000.Tms");

class MmsBlackList : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallMmsRecords();
        fx.SignIn(sim.HostPort());
        MmsSize = 48;
        MmsPrice = 50;
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        MmsManageLaunchers() = TMmsManageLaunchers();
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
    }
    QSqlDatabase db() { return fx.dm->MainCon; }
    void contact(const QString& name, const QString& number, bool blacklisted)
    {
        ExecSql(db(), "insert into TCustomer (FName, FMobilePhone1, FState) values (:a1, :a2, :a3)",
                {name, number, blacklisted});
    }
    // A picture MMS in the working folder.
    void picture(TfrmMmsManage& w)
    {
        w.RgMmsType->button(4)->click();
        fx.home.writeFile("pic.jpg", JpegPicture(3000));
        ChooseInNextFileDialog(fx.home.file("pic.jpg"));
        w.btnSelectResClick();
        ASSERT_FALSE(FindSmilFile(TempPath()).isEmpty());
    }
    // Each log row as "SendSign:its numbers", oldest first.
    QStringList rows()
    {
        QStringList out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec("select SendSign, TelPacketSign, TelCount from Vemra_MmsSendLog order by ID"));
        while (q.next()) {
            const QStringList numbers = PacketNumbers(db(), q.value(1).toString());
            EXPECT_EQ(q.value(2).toInt(), numbers.size()) << q.value(1).toString().toStdString();
            out << q.value(0).toString() + ":" + numbers.join(",");
        }
        return out;
    }
    QStringList received()
    {
        QStringList out;
        for (const QJsonValue& v : sim.Sent())
            out += v.toObject()["mobiles"].toString().split(',', Qt::SkipEmptyParts);
        return out;
    }
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    QStringList msgs;
};
} // namespace

// Typed, imported from a text file, or taken from a kept outbox row for a resend:
// the gateway never gets a blacklisted number, no row of the send holds it, and
// the summary counts what was sent and says how many were left out. When nothing
// is left to send, or the list cannot be read, nothing is uploaded or stored.
TEST_F(MmsBlackList, NoWayOntoTheSendPageReachesABlacklistedNumber)
{
    const QString nl = QStringLiteral("\r\n");
    const auto typed = [this](const QStringList& numbers) {
        return [this, numbers](TfrmMmsManage& w) {
            SetDialogHook([numbers](QDialog& d) {
                auto* f = qobject_cast<TfrmInputTels*>(&d);
                if (!f)
                    return int(QDialog::Rejected);
                f->mmoTelsLst->setPlainText(numbers.join("\n"));
                f->btnOKClick();
                return d.result();
            });
            w.mniInputTelsClick();
        };
    };
    const auto imported = [this](TfrmMmsManage& w) {
        fx.home.writeFile("numbers.txt", (kFirst + "\r\n" + kBlocked + "\r\n" + kLast + "\r\n").toLatin1());
        ChooseInNextFileDialog(fx.home.file("numbers.txt"));
        w.mniTelFormTxtClick();
    };
    // An outbox row stored before its contact was blacklisted, sent again from the records.
    const auto resent = [this](TfrmMmsManage& w) {
        ASSERT_TRUE(MakeFolders(QFileInfo(AppPath() + kOldPath).absolutePath()));
        ASSERT_TRUE(ZipFiles(AppPath() + kOldPath, ListFiles(TempPath())));
        for (const QString& n : {kFirst, kBlocked, kLast})
            ExecSql(db(), "insert into Vemra_MmsTelLst (MobilePhone, TelPacketSign) values (:a1, '{old}')", {n});
        ExecSql(db(), "insert into Vemra_MmsSendLog (TelCount, TMmsPath, TelPacketSign, SendSign) "
                      "values (3, :a1, '{old}', 0)",
                {kOldPath});
        w.btnSendRecord->click();
        auto* page = qobject_cast<TfrmMmsRecords*>(w.tsRecord);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->Records().size(), 1);
        page->btnResend->click();
        ASSERT_EQ(w.pages->currentIndex(), 0);
    };
    const QString sentTwo = "发送完毕,共发送2条。成功2条，失败0条。" + nl + "1个号码在黑名单中，未发送。";
    const struct Case {
        const char* path;
        std::function<void(TfrmMmsManage&)> fill;
        bool listUnreadable;
        QStringList received;
        QStringList rows;
        QString summary;
        bool pageKept; // nothing went out: the page keeps its numbers
    } cases[] = {
        {"typed", typed({kFirst, kBlocked, kLast}), false, {kFirst, kLast}, {"2:" + kFirst + "," + kLast}, sentTwo,
         false},
        {"imported from a text file", imported, false, {kFirst, kLast}, {"2:" + kFirst + "," + kLast}, sentTwo, false},
        // The blacklisted number keeps waiting in the old row; the others left it for the new one.
        {"a resend of a kept outbox row", resent, false, {kFirst, kLast},
         {"0:" + kBlocked, "2:" + kFirst + "," + kLast}, sentTwo, false},
        {"every number blacklisted", typed({kBlocked, kOtherBlocked}), false, {}, {}, AllBlockedText, true},
        {"the black list cannot be read", typed({kFirst, kLast}), true, {}, {}, SendStoreFailedText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
        ExecSql(db(), "delete from Vemra_MmsSendLog");
        ExecSql(db(), "delete from Vemra_MmsTelLst");
        ExecSql(db(), "drop table if exists TCustomerGone");
        ExecSql(db(), "delete from TCustomer");
        contact("张三", kFirst, false);
        contact("李四", " " + kBlocked + " ", true);
        contact("赵六", kOtherBlocked, true);
        contact("无号码", "", true);
        TfrmMmsManage w;
        w.show();
        picture(w);
        c.fill(w);
        ASSERT_FALSE(w.Recipients().isEmpty());
        const QStringList onPage = w.Recipients();
        if (c.listUnreadable)
            ExecSql(db(), "alter table TCustomer rename to TCustomerGone");
        msgs.clear();
        w.btnSendMmsClick();
        if (c.listUnreadable)
            ExecSql(db(), "alter table TCustomerGone rename to TCustomer");

        EXPECT_EQ(received(), c.received);
        EXPECT_FALSE(received().contains(kBlocked));
        EXPECT_EQ(sim.Uploads().isEmpty(), c.received.isEmpty());
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(msgs, QStringList{c.summary});
        EXPECT_EQ(w.Recipients(), c.pageKept ? onPage : QStringList());
        w.close();
    }
}
