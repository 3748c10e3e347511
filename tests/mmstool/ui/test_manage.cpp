// The MMS manager window offscreen: account line, types and resources, the
// send with everything a user may click meanwhile, and the depot's commands.
#include "CpuClock.h"
#include "Pictures.h"
#include "../MmsFixture.h"
#include "FileDialogAnswer.h"
#include "Fifo.h"
#include "GatewaySim.h"

#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsState.h"
#include "mmstool/MmsSend.h"
#include "mmstool/ui/MmsManage.h"
#include "platform/Gbk.h"
#include "platform/PickedFile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
class MmsManage : public ::testing::Test {
protected:
    void SetUp() override
    {
        fx.SignIn(sim.HostPort());
        MmsSize = 48;
        MmsPrice = 50;
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 1234}});
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            return answer;
        });
    }
    void TearDown() override
    {
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
    }
    void choose(const QString& file) { ChooseInNextFileDialog(file); }
    QString writeFile(const QString& name, const QByteArray& data)
    {
        fx.home.writeFile(name, data);
        return fx.home.file(name);
    }
    void pickType(TfrmMmsManage& w, int type) { w.RgMmsType->button(type)->click(); }
    // A picture MMS to 2,500 numbers (three packets) on an account that can pay for it.
    void readyFor2500(TfrmMmsManage& w)
    {
        pickType(w, 4);
        choose(writeFile("pic.jpg", JpegPicture(3000)));
        w.btnSelectResClick();
        QStringList numbers;
        for (int i = 0; i < 2500; ++i)
            numbers << QString("139%1").arg(i, 8, 10, QChar('0'));
        w.SetRecipients(numbers);
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
    }
    // Nothing reached the gateway and no send was logged: nothing billed.
    void expectNothingSentOrStored()
    {
        EXPECT_TRUE(sim.Uploads().isEmpty());
        EXPECT_TRUE(sim.Sent().isEmpty());
        QSqlQuery q(fx.dm->MainCon);
        ASSERT_TRUE(q.exec("select count(*) from Vemra_MmsSendLog"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    QStringList msgs;
    int answer = mrOk;
};
} // namespace

TEST_F(MmsManage, AccountLine)
{
    TfrmMmsManage w;
    w.RefreshAccountInfo();
    EXPECT_EQ(w.lblInfoDisplay->text(), "账号：demo   剩余点数：1234点   可发彩信 24条。");
    MmsPrice = 0;
    w.lblInfoDisplay->setText("before");
    w.RefreshAccountInfo();
    EXPECT_EQ(w.lblInfoDisplay->text(), "before");
    LoginState().CurrentUser.clear();
    w.RefreshAccountInfo();
    EXPECT_EQ(w.lblInfoDisplay->text(), "请登录Vemra，在Vemra工具栏打开彩信！");
}

TEST_F(MmsManage, TypesAndTheirResources)
{
    TfrmMmsManage w;
    EXPECT_FALSE(w.btnEditRadio->isEnabled());
    EXPECT_FALSE(w.btnEditMms->isEnabled()); // no editor launcher installed
    for (int audio : {1, 2}) {
        pickType(w, audio);
        msgs.clear();
        w.btnSelectResClick();
        EXPECT_EQ(msgs, QStringList({"暂不支持彩信音频内容！"})) << audio;
    }
    // An oversize picture leaves the working folder alone.
    pickType(w, 4);
    EXPECT_EQ(w.btnSelectRes->text(), "选择图片文件");
    QDir().mkpath(TempPath());
    fx.home.writeFile("Temp/keep.jpg", "k");
    choose(writeFile("big.jpg", QByteArray(48 * 1024 + 1, 'b')));
    msgs.clear();
    w.btnSelectResClick();
    EXPECT_EQ(msgs, QStringList({"您所选择的文件过大，请选择小于48K的文件！"}));
    EXPECT_TRUE(QFile::exists(TempPath() + "keep.jpg"));
    // A fitting picture becomes a package of one resource.
    w.edtMmsName->setText(" 风景 ");
    choose(writeFile("pic.jpg", JpegPicture(3000)));
    w.btnSelectResClick();
    EXPECT_FALSE(QFile::exists(TempPath() + "keep.jpg"));
    EXPECT_EQ(w.edtSelectRes->text(), TempPath() + "1.jpg");
    EXPECT_EQ(w.Manifest().Value("Img0"), "1.jpg");
    EXPECT_EQ(w.Manifest().Value("MmsName"), "风景");
    EXPECT_FALSE(FindSmilFile(TempPath()).isEmpty());
    EXPECT_EQ(w.lblMmsInfoDisplay->text(), QString("彩信大小：%1K").arg(GetMmsSize()));
    // Another type empties the working folder.
    pickType(w, 3);
    EXPECT_FALSE(QFileInfo::exists(TempPath()));
    EXPECT_TRUE(w.edtSelectRes->text().isEmpty());
    // A text is kept in GBK; what GBK cannot hold is refused.
    choose(writeFile("story.txt", QString("从前有座山").toUtf8()));
    w.btnSelectResClick();
    EXPECT_EQ(fx.home.readFile("Temp/1.txt"), ToGbk("从前有座山"));
    EXPECT_EQ(w.Manifest().Value("Txt0"), "1.txt");
    choose(writeFile("emoji.txt", QString::fromUtf8("笑\xF0\x9F\x98\x80").toUtf8()));
    msgs.clear();
    w.btnSelectResClick();
    EXPECT_EQ(msgs.size(), 1);
    EXPECT_EQ(fx.home.readFile("Temp/1.txt"), ToGbk("从前有座山"));
}

TEST_F(MmsManage, NothingReentersADuringSend)
{
    TfrmMmsManage w;
    w.show();
    readyFor2500(w);
    // Slow packets, so the window's events run between them.
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 300}, {"paths", QJsonArray{"/mms/sendMms"}}});
    // What a user does while the packets go out.
    QMetaObject::invokeMethod(w.btnSendMms, "click", Qt::QueuedConnection);
    QMetaObject::invokeMethod(w.btnClearTel, "click", Qt::QueuedConnection);
    QMetaObject::invokeMethod(w.RgMmsType->button(3), "click", Qt::QueuedConnection);
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QMetaObject::invokeMethod(&w, "close", Qt::QueuedConnection);
    QMetaObject::invokeMethod(w.btnClose, "click", Qt::QueuedConnection);
    w.btnSendMmsClick();
    EXPECT_EQ(sim.Sent().size(), 3);
    EXPECT_EQ(msgs, QStringList({"发送完毕,共发送2500条。成功2500条，失败0条。"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.RgMmsType->checkedId(), 4);
    EXPECT_TRUE(QFile::exists(TempPath() + "1.jpg"));
    EXPECT_EQ(sim.Sent().size(), 3);
    EXPECT_TRUE(w.Recipients().isEmpty());
    EXPECT_TRUE(w.btnSendMms->isEnabled());
    w.close();
}

// Another program takes the database's write lock 1 s into the first packet's 4 s
// at the gateway and holds it 20 s: the send waits, saying so, and goes on once
// it is free. Every packet the gateway accepted is written as sent, the summary
// counts those rows, and every number is stored.
TEST_F(MmsManage, ASendWaitsForADatabaseAnotherProgramHolds)
{
    TfrmMmsManage w;
    w.show();
    readyFor2500(w);
    sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 4000}, {"paths", QJsonArray{"/mms/sendMms"}}, {"times", 1}});
    QProcess holder;
    QElapsedTimer atGateway;
    QElapsedTimer held;
    QStringList statuses;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w.Sending())
            return;
        if (!w.pnlDisplay->text().isEmpty() && statuses.value(statuses.size() - 1) != w.pnlDisplay->text())
            statuses << w.pnlDisplay->text();
        if (holder.state() != QProcess::NotRunning || held.isValid() || sim.Requests("/mms/sendMms").size() != 1)
            return;
        if (!atGateway.isValid()) {
            atGateway.start();
        } else if (atGateway.elapsed() >= 1000) {
            holder.start(QStringLiteral(DB_LOCK_PROBE_PATH), {fx.dm->MainCon.databaseName(), QStringLiteral("20000")});
            held.start();
        }
    });
    timer.start();
    w.btnSendMmsClick();
    timer.stop();
    ASSERT_TRUE(held.isValid());
    holder.waitForFinished(30000);
    EXPECT_EQ(holder.readAllStandardOutput(), "LOCKED\nFREE\n");
    // The send went on only once the lock was let go.
    EXPECT_GE(held.elapsed(), 20000);
    EXPECT_EQ(msgs, QStringList({"发送完毕,共发送2500条。成功2500条，失败0条。"}));
    QSqlQuery q(fx.dm->MainCon);
    ASSERT_TRUE(q.exec("select SendSign, TelCount from Vemra_MmsSendLog order by ID"));
    QList<int> signs;
    while (q.next())
        signs << q.value(0).toInt();
    EXPECT_EQ(signs, QList<int>({2, 2, 2}));
    ASSERT_TRUE(q.exec("select count(distinct MobilePhone) from Vemra_MmsTelLst"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2500);
    EXPECT_EQ(sim.Sent().size(), 3);
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                            [](const QString& t) { return t.startsWith("数据库正忙，正在等待"); }))
        << statuses.join(" / ").toStdString();
    EXPECT_TRUE(w.pnlDisplay->text().isEmpty());
    w.close();
}

namespace {
// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};
} // namespace

// The gateway takes the upload or the packet and never answers in time: the
// window keeps its timers and paints through the whole call and refuses to close
// or send again. The upload fails; the packet ends of unknown outcome.
TEST_F(MmsManage, TheWindowLivesThroughAHungCall)
{
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {{"/mms/uploadMmsFile", "彩信文件上传失败！"}, {"/mms/sendMms", "2条发送结果未知"}};
    for (const Case& c : cases) {
        TfrmMmsManage w;
        w.show();
        pickType(w, 4);
        choose(writeFile("pic.jpg", JpegPicture(3000)));
        w.btnSelectResClick();
        w.SetRecipients({"13900000001", "13900000002"});
        sim.Reset();
        sim.SetAccount(QJsonObject{{"name", "demo"}, {"balance", 100000000}});
        fx.dm->Api()->ReadTimeout = 2500;
        fx.dm->Api()->DomainNameList = QStringList{sim.HostPort()};
        sim.SetFault(QJsonObject{{"mode", "hang"}, {"hangMs", 6000}, {"paths", QJsonArray{c.path}}, {"times", 1}});
        msgs.clear();
        TPaintCounter paints;
        w.GaugeDisplay->installEventFilter(&paints);
        int ticks = 0;
        int paintsWhileWaiting = 0;
        bool refusedAll = true;
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!w.Sending())
                return;
            ++ticks;
            w.GaugeDisplay->update();
            paintsWhileWaiting = paints.Paints;
            w.close();
            w.btnSendMms->click();
            refusedAll = refusedAll && w.isVisible() && !w.btnSendMms->isEnabled();
        });
        timer.start();
        w.btnSendMmsClick();
        timer.stop();
        // 2.5 s of waiting at 50 ms a tick.
        EXPECT_GE(ticks, 20) << c.path;
        EXPECT_GE(paintsWhileWaiting, 10) << c.path;
        EXPECT_TRUE(refusedAll) << c.path;
        EXPECT_LE(sim.Requests("/mms/sendMms").size(), 1) << c.path;
        ASSERT_EQ(msgs.size(), 1) << c.path;
        EXPECT_TRUE(msgs[0].contains(QString::fromUtf8(c.message))) << msgs[0].toStdString();
        EXPECT_TRUE(w.isVisible());
        w.close();
    }
}

TEST_F(MmsManage, ATitleGbkCannotHoldIsRefused)
{
    TfrmMmsManage w;
    pickType(w, 4);
    QDir().mkpath(TempPath());
    fx.home.writeFile("Temp/keep.jpg", "k");
    w.edtMmsName->setText(QString::fromUtf8("春节\xF0\x9F\x98\x80"));
    choose(writeFile("pic.jpg", JpegPicture(3000)));
    w.btnSelectResClick();
    EXPECT_EQ(msgs, QStringList({"彩信标题中含有无法用GBK保存的字符“😀”（U+1F600，第3个字），请修改标题！"}));
    EXPECT_TRUE(QFile::exists(TempPath() + "keep.jpg"));
    EXPECT_TRUE(w.edtSelectRes->text().isEmpty());
}

// A depot file that is no package says so and leaves the send page as it was.
TEST_F(MmsManage, ABrokenDepotPackageKeepsThePage)
{
    QDir().mkpath(MmsDepotPath() + "g");
    fx.home.writeFile("MmsDepot/g/bad.Tms", "not a package");
    TfrmMmsManage w;
    pickType(w, 4);
    w.edtMmsName->setText("风景");
    choose(writeFile("pic.jpg", JpegPicture(3000)));
    w.btnSelectResClick();
    const QString res = w.edtSelectRes->text();
    ASSERT_EQ(res, TempPath() + "1.jpg");
    w.LoadMmsDepotTree();
    w.tvMMSManage->setCurrentItem(w.tvMMSManage->topLevelItem(0)->child(0));
    w.fvMMSLst->setCurrentRow(0);
    w.ShowPage(2);
    msgs.clear();
    w.mniSendSelMmsClick();
    EXPECT_EQ(msgs, QStringList({"打开彩信出错！"}));
    EXPECT_EQ(w.pages->currentIndex(), 2);
    // The same file through the resource button of type 0.
    MmsManageLaunchers().ShowSelectMmsRes = [&](QString* package) {
        *package = MmsDepotPath() + "g/bad.Tms";
        return true;
    };
    struct TReset {
        ~TReset() { MmsManageLaunchers() = TMmsManageLaunchers(); }
    } reset;
    w.ShowPage(0);
    EXPECT_EQ(w.RgMmsType->checkedId(), 4);
    EXPECT_EQ(w.edtSelectRes->text(), res);
    EXPECT_EQ(w.edtMmsName->text(), "风景");
    EXPECT_EQ(w.Manifest().Value("Img0"), "1.jpg");
    pickType(w, 0);
    w.edtMmsName->setText("风景");
    const QString kept = TempPath() + "keep.txt";
    fx.home.writeFile("Temp/keep.txt", "k");
    msgs.clear();
    w.btnSelectResClick();
    EXPECT_EQ(msgs, QStringList({"打开彩信出错！"}));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(w.edtMmsName->text(), "风景");
}

// A file the package cannot show, typed past the dialog's filter, is refused
// when it is chosen: nothing is uploaded, stored or sent, so nothing is billed.
TEST_F(MmsManage, AResourceThePackageCannotShowIsRefusedAndNothingIsSent)
{
    const QString picture = QStringLiteral("彩信图片只能是jpg或gif格式，请重新选择图片文件！");
    const QString text = QStringLiteral("彩信文字只能来自txt文本文件，请重新选择！");
    const struct {
        int type;
        const char* file;
        QString said;
    } cases[] = {
        {4, "photo.png", picture}, {4, "photo.jpeg", picture}, {4, "photo.bmp", picture},
        {4, "story.txt", picture}, {4, "photo", picture},     {3, "story.doc", text},
        {3, "pic.jpg", text},
    };
    TfrmMmsManage w;
    for (const auto& c : cases) {
        pickType(w, c.type);
        choose(writeFile(c.file, QByteArray(3000, 'p')));
        msgs.clear();
        w.btnSelectResClick();
        EXPECT_EQ(msgs, QStringList{c.said}) << c.file;
        EXPECT_FALSE(QFileInfo::exists(TempPath())) << c.file;
        EXPECT_TRUE(w.edtSelectRes->text().isEmpty()) << c.file;
        w.SetRecipients({"13912345671", "13912345672", "13912345673"});
        msgs.clear();
        w.btnSendMmsClick();
        EXPECT_EQ(msgs, QStringList{NoMmsText}) << c.file;
    }
    expectNothingSentOrStored();
    // What the filter lists still goes, in either case.
    for (const char* file : {"pic.JPG", "anim.gif"}) {
        pickType(w, 4);
        choose(writeFile(file, QByteArray(file).endsWith("gif") ? GifPicture(3000) : JpegPicture(3000)));
        msgs.clear();
        w.btnSelectResClick();
        EXPECT_TRUE(msgs.isEmpty()) << file;
        EXPECT_FALSE(w.Manifest().Value("Img0").isEmpty()) << file;
    }
}

// A package already made of a file no phone shows (a picture the single-resource
// document has no element for) is refused at the send: nothing is billed.
TEST_F(MmsManage, APackageShowingNothingIsNotSent)
{
    QDir().mkpath(TempPath());
    fx.home.writeFile("Temp/1.png", QByteArray(3000, 'p'));
    ASSERT_TRUE(BuildSingleResourceMms(TempPath() + "1.png", "风景"));
    QDir().mkpath(MmsDepotPath() + "g");
    ASSERT_TRUE(ZipFiles(MmsDepotPath() + "g/png.Tms", ListFiles(TempPath())));
    DeleteDirTree(TempPath());
    TfrmMmsManage w;
    ASSERT_TRUE(w.LoadPackageForSend(MmsDepotPath() + "g/png.Tms"));
    EXPECT_GT(GetMmsSize(), 1);
    w.SetRecipients({"13912345671", "13912345672", "13912345673"});
    msgs.clear();
    w.btnSendMmsClick();
    EXPECT_EQ(msgs, QStringList{NothingShownText});
    expectNothingSentOrStored();
    EXPECT_EQ(w.Recipients().size(), 3);
}

// A pipe named like a file the send page or the depot reads is refused as it is
// chosen, at once; what the page holds stays.
TEST_F(MmsManage, APipePickedOnTheSendPageOrInTheDepotIsRefusedAtOnce)
{
    QDir().mkpath(MmsDepotPath() + "节日");
    TfrmMmsManage w;
    w.LoadMmsDepotTree();
    w.tvMMSManage->setCurrentItem(w.tvMMSManage->topLevelItem(0)->child(0));
    pickType(w, 4);
    choose(writeFile("pic.jpg", JpegPicture(3000)));
    w.btnSelectResClick();
    ASSERT_EQ(w.Manifest().Value("Img0"), "1.jpg");
    w.SetRecipients({"13912345671"});
    const struct {
        const char* name;
        const char* file;
        int type; // -1: the type stays
        std::function<void()> command;
    } commands[] = {
        {"照片靓图", "p.jpg", 4, [&] { w.btnSelectResClick(); }},
        {"小说网文", "s.txt", 3, [&] { w.btnSelectResClick(); }},
        {"txt文本导入", "n.txt", -1, [&] { w.mniTelFormTxtClick(); }},
        {"导入彩信", "a.Tms", -1, [&] { w.btnImportMmsClick(); }},
    };
    for (const auto& c : commands) {
        if (c.type >= 0)
            pickType(w, c.type);
        const QStringList before = ListFiles(TempPath());
        TFifo fifo(fx.home.file(c.file));
        ASSERT_TRUE(fifo.made()) << c.name;
        choose(fifo.path());
        msgs.clear();
        EXPECT_LT(TimedMs(c.command), 2000) << c.name;
        EXPECT_EQ(msgs, QStringList{PickedFileNotRegularText(fifo.path())}) << c.name;
        EXPECT_EQ(ListFiles(TempPath()), before) << c.name;
        EXPECT_EQ(w.Recipients(), QStringList{"13912345671"}) << c.name;
        EXPECT_EQ(w.fvMMSLst->count(), 0) << c.name;
    }
}

TEST_F(MmsManage, SendChecksComeFirst)
{
    TfrmMmsManage w;
    w.btnSendMmsClick();
    w.SetRecipients({"13912345678"});
    w.btnSendMmsClick();
    EXPECT_EQ(msgs, QStringList({"请先添加接收者手机号！", "请先编辑彩信！"}));
    EXPECT_TRUE(sim.Uploads().isEmpty());
}

TEST_F(MmsManage, DepotCommandsAsk)
{
    QDir().mkpath(MmsDepotPath() + "节日");
    fx.home.writeFile("MmsDepot/节日/春节.Tms", "old");
    TfrmMmsManage w;
    w.LoadMmsDepotTree();
    ASSERT_EQ(w.tvMMSManage->topLevelItem(0)->text(0), "彩信仓库");
    // The root is no group.
    w.btnImportMmsClick();
    w.btnExportMmsClick();
    EXPECT_EQ(msgs, QStringList({"请选择彩信分组！", "请选择需要导出的彩信！"}));
    w.btnDelGroupClick();
    EXPECT_EQ(msgs.size(), 2);

    w.tvMMSManage->setCurrentItem(w.tvMMSManage->topLevelItem(0)->child(0));
    ASSERT_EQ(w.fvMMSLst->count(), 1);
    // Same name: Cancel keeps the old package.
    choose(writeFile("春节.Tms", "new"));
    msgs.clear();
    answer = mrCancel;
    w.btnImportMmsClick();
    EXPECT_EQ(msgs, QStringList({"彩信文件同名，是否覆盖原有彩信？"}));
    EXPECT_EQ(fx.home.readFile("MmsDepot/节日/春节.Tms"), "old");
    answer = mrOk;
    w.btnImportMmsClick();
    EXPECT_EQ(fx.home.readFile("MmsDepot/节日/春节.Tms"), "new");

    w.fvMMSLst->setCurrentRow(0);
    msgs.clear();
    answer = mrCancel;
    w.btnDelMmsClick();
    EXPECT_EQ(msgs, QStringList({"是否确定删除所选彩信模板？"}));
    EXPECT_TRUE(QFile::exists(MmsDepotPath() + "节日/春节.Tms"));
    answer = mrOk;
    w.btnDelMmsClick();
    EXPECT_FALSE(QFile::exists(MmsDepotPath() + "节日/春节.Tms"));

    msgs.clear();
    w.btnDelGroupClick();
    EXPECT_EQ(msgs, QStringList({"删除分组将删除分组下所有彩信模板，\n是否确定删除分组【节日】？"}));
    EXPECT_FALSE(QFileInfo::exists(MmsDepotPath() + "节日"));
    EXPECT_EQ(w.tvMMSManage->topLevelItem(0)->childCount(), 0);
    EXPECT_FALSE(w.btnAddGroup->isEnabled());
    EXPECT_FALSE(w.btnNewMms->isEnabled());
}

TEST_F(MmsManage, ASelectedDepotPackageIsLoadedForSending)
{
    QDir().mkpath(MmsDepotPath() + "g");
    QDir().mkpath(fx.home.file("src"));
    TMmsManifest m;
    m.SetValue("MmsName", "问候");
    m.SetValue("Txt0", "1.txt");
    m.SetValue("FrameTime0", "5");
    ASSERT_TRUE(m.Save(fx.home.file("src/Config.ini")));
    fx.home.writeFile("src/1.txt", ToGbk("你好"));
    SaveUtf8File(TSmilWriter::Build(m), fx.home.file("src/1.smil"));
    ASSERT_TRUE(ZipFiles(MmsDepotPath() + "g/a.Tms", ListFiles(fx.home.file("src"))));
    TfrmMmsManage w;
    w.LoadMmsDepotTree();
    w.tvMMSManage->setCurrentItem(w.tvMMSManage->topLevelItem(0)->child(0));
    w.fvMMSLst->setCurrentRow(0);
    w.mniSendSelMmsClick();
    EXPECT_EQ(w.pages->currentIndex(), 0);
    EXPECT_EQ(w.edtMmsName->text(), "问候");
    EXPECT_TRUE(QFile::exists(TempPath() + "1.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.mmoDisplay->toPlainText() == "你好"; }, 5000));
}

namespace {
// A package file of the files given, its manifest lines and its document.
void writePackage(const QString& path, const QStringList& manifest, const QList<QPair<QString, QByteArray>>& files)
{
    QTemporaryDir src;
    ASSERT_TRUE(TMmsManifest(manifest).Save(src.filePath("Config.ini")));
    for (const auto& f : files) {
        QFile out(src.filePath(f.first));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.second);
    }
    ASSERT_TRUE(SaveUtf8File(TSmilWriter::Build(TMmsManifest(manifest)), src.filePath("20261215102030045.smil")));
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(ZipFiles(path, ListFiles(src.path())));
}
} // namespace

// An MMS that shows nothing is never uploaded, stored or billed, however it came
// to the send page: a text named .jpg picked on 照片靓图, or a depot package whose
// only picture is no picture or whose only text is empty.
TEST_F(MmsManage, AnMmsThatShowsNothingIsRefusedBeforeAnythingLeaves)
{
    writePackage(MmsDepotPath() + "g/a.Tms", {"MmsName=假图", "Img0=1.jpg", "FrameTime0=5"},
                 {{"1.jpg", QByteArray(3000, 't')}});
    writePackage(MmsDepotPath() + "g/b.Tms", {"MmsName=空文", "Txt0=1.txt", "FrameTime0=5"},
                 {{"1.txt", ""}, {"附件.doc", QByteArray(3000, 'u')}});
    const struct {
        const char* what;
        std::function<void(TfrmMmsManage&)> load;
        QStringList atLoad;
        QString atSend;
    } cases[] = {
        {"a text named .jpg on 照片靓图",
         [this](TfrmMmsManage& w) {
             pickType(w, 4);
             choose(writeFile("story.jpg", QByteArray(3000, 't')));
             w.btnSelectResClick();
         },
         {"打开图片出错！“story.jpg”不是可以显示的图片，请重新选择图片文件！"}, NoMmsText},
        {"a depot package whose only picture is a text",
         [](TfrmMmsManage& w) { ASSERT_TRUE(w.LoadPackageForSend(MmsDepotPath() + "g/a.Tms")); },
         {},
         "打开图片出错！第1帧的图片“1.jpg”不是可以显示的图片，请重新选择或编辑彩信！"},
        {"a depot package whose only text is empty",
         [](TfrmMmsManage& w) { ASSERT_TRUE(w.LoadPackageForSend(MmsDepotPath() + "g/b.Tms")); },
         {},
         "第1帧的文字“1.txt”没有内容，请重新选择或编辑彩信！"},
    };
    for (const auto& c : cases) {
        TfrmMmsManage w;
        msgs.clear();
        c.load(w);
        EXPECT_EQ(msgs, c.atLoad) << c.what;
        w.SetRecipients({"13912345671", "13912345672", "13912345673"});
        msgs.clear();
        w.btnSendMmsClick();
        EXPECT_EQ(msgs, QStringList{c.atSend}) << c.what;
        EXPECT_EQ(w.Recipients().size(), 3) << c.what;
        expectNothingSentOrStored();
        EXPECT_TRUE(ListSubDirs(SendLogPath()).isEmpty()) << c.what << ": no copy kept";
    }
}

// The 照片靓图 pick measures the package as the send does (the picture and its
// document, whole KB plus 1): what the pick takes, the send takes.
TEST_F(MmsManage, ThePickAndTheSendMeasureAlike)
{
    const qint64 fits = 48 * 1024 - 1 - SingleResourceSmilBytes("1.jpg");
    const struct {
        qint64 bytes;
        bool taken;
    } cases[] = {{48 * 1024, false}, {fits + 1, false}, {fits, true}, {3000, true}};
    TfrmMmsManage w;
    for (const auto& c : cases) {
        pickType(w, 4);
        choose(writeFile("pic.jpg", JpegPicture(int(c.bytes))));
        msgs.clear();
        w.btnSelectResClick();
        EXPECT_EQ(msgs, c.taken ? QStringList() : QStringList{"您所选择的文件过大，请选择小于48K的文件！"}) << c.bytes;
        EXPECT_EQ(w.Manifest().Value("Img0").isEmpty(), !c.taken) << c.bytes;
        if (c.taken) {
            EXPECT_EQ(CheckBeforeSend(1, TempPath(), 48), "") << c.bytes;
        }
    }
}

// 导入彩信 of a file bigger than any package is refused at once; nothing is written.
TEST_F(MmsManage, AnImportBiggerThanAnyPackageWritesNothing)
{
    QDir().mkpath(MmsDepotPath() + "节日");
    const QString big = fx.home.file("big.Tms");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(256) << 20)); // sparse: no disk is used
    }
    TfrmMmsManage w;
    w.LoadMmsDepotTree();
    w.tvMMSManage->setCurrentItem(w.tvMMSManage->topLevelItem(0)->child(0));
    choose(big);
    msgs.clear();
    const qint64 cpu = ThreadCpuMs();
    w.btnImportMmsClick();
    EXPECT_LT(ThreadCpuMs() - cpu, 1000);
    EXPECT_EQ(msgs, QStringList{QStringLiteral("文件“%1”大小为256.0MB，超过此类文件的最大大小32.4MB，未复制！")
                                    .arg(QDir::toNativeSeparators(big))});
    EXPECT_TRUE(QDir(MmsDepotPath() + "节日").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(w.fvMMSLst->count(), 0);
}

// A template that cannot be deleted says why in the user's words.
TEST_F(MmsManage, ADeleteThatFailsSaysWhy)
{
    QDir().mkpath(MmsDepotPath() + "节日");
    fx.home.writeFile("MmsDepot/节日/春节.Tms", "old");
    TfrmMmsManage w;
    w.LoadMmsDepotTree();
    w.tvMMSManage->setCurrentItem(w.tvMMSManage->topLevelItem(0)->child(0));
    w.fvMMSLst->setCurrentRow(0);
    ASSERT_EQ(w.SelectedPackage(), MmsDepotPath() + "节日/春节.Tms");
    // Another program put a folder in its place meanwhile.
    ASSERT_TRUE(QFile::remove(MmsDepotPath() + "节日/春节.Tms"));
    ASSERT_TRUE(QDir().mkpath(MmsDepotPath() + "节日/春节.Tms/x"));
    msgs.clear();
    w.btnDelMmsClick();
    EXPECT_EQ(msgs, QStringList({"是否确定删除所选彩信模板？", "无法删除彩信模板“春节.Tms”：这是一个文件夹，不是彩信模板。"}));
    EXPECT_TRUE(QFileInfo(MmsDepotPath() + "节日/春节.Tms").isDir());
}
