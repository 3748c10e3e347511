// The MMS editor, its text, picture-size and preview dialogs offscreen, and the
// manager's send page around them.
#include "../MmsFixture.h"
#include "Fifo.h"
#include "GatewaySim.h"

#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsState.h"
#include "mmstool/ui/MmsDepotDialogs.h"
#include "mmstool/ui/MmsEdit.h"
#include "mmstool/ui/MmsManage.h"
#include "platform/Gbk.h"
#include "platform/PickedFile.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace Zimbrel;

namespace {
QByteArray pictureBytes(int w, int h, const char* format, Qt::GlobalColor colour = Qt::darkGreen)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                      "\x02\x02\x44\x01\x00;",
                      35);

class MmsEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        fx.SignIn(sim.HostPort());
        MmsSize = 48;
        ImgStretch = false;
        ImgWidth = 220;
        ImgHeight = 180;
        SetShowMsgResponder([this](const TMsgRecord& r) {
            msgs << r.text;
            captions << r.caption;
            return answer;
        });
        SetDialogHook([this](QDialog& d) { return answerDialog(d); });
        savedEdit = MmsEditLaunchers();
        savedManage = MmsManageLaunchers();
    }
    void TearDown() override
    {
        SetShowMsgResponder(nullptr);
        SetDialogHook(nullptr);
        MmsEditLaunchers() = savedEdit;
        MmsManageLaunchers() = savedManage;
        ImgStretch = false;
    }
    int answerDialog(QDialog& d)
    {
        if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
            if (files.isEmpty())
                return int(QDialog::Rejected);
            fd->selectFile(files.takeFirst());
            return int(QDialog::Accepted);
        }
        if (auto* t = qobject_cast<TfrmSetTxt*>(&d)) {
            t->mmoTxt->setPlainText(typed);
            t->btnOKClick();
            return t->result();
        }
        if (auto* g = qobject_cast<TfrmSelectMmsGroup*>(&d)) {
            g->cbbMmsGroup->setCurrentText("节日");
            g->edtMmsName->setText(saveAsName);
            g->btnOKClick();
            return g->result();
        }
        if (auto* e = qobject_cast<TfrmMmsEdit*>(&d))
            return onEdit ? onEdit(*e) : int(QDialog::Rejected);
        if (auto* p = qobject_cast<TfrmMmsPreview*>(&d)) {
            previewed = p->windowTitle();
            p->tmrPreviewTimer();
            previewText = p->mmoTxt->toPlainText();
        }
        return int(QDialog::Rejected);
    }
    QString write(const QString& name, const QByteArray& data)
    {
        fx.home.writeFile(name, data);
        return fx.home.file(name);
    }
    // A package built from a manifest and files (name → bytes).
    QString package(const QString& path, const TMmsManifest& m, const QList<QPair<QString, QByteArray>>& media)
    {
        const QString src = fx.home.file("src" + QString::number(++packages) + "/");
        QDir().mkpath(src);
        for (const auto& f : media)
            write("src" + QString::number(packages) + "/" + f.first, f.second);
        EXPECT_TRUE(m.Save(src + "Config.ini"));
        EXPECT_TRUE(SaveUtf8File(TSmilWriter::Build(m), src + "1.smil"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(ZipFiles(path, ListFiles(src)));
        return path;
    }
    QStringList tempNames() const
    {
        QStringList out;
        for (const QString& f : ListFiles(TempPath()))
            out << QFileInfo(f).fileName();
        return out;
    }
    GatewaySim sim{{"--demo"}};
    MmsFixture fx{sim.HostPort()};
    QStringList msgs;
    QStringList captions;
    int answer = mrOk;
    QStringList files;
    QString typed;
    std::function<int(TfrmMmsEdit&)> onEdit;
    QString previewed;
    QString previewText;
    QString saveAsName;
    TMmsEditLaunchers savedEdit;
    TMmsManageLaunchers savedManage;
    int packages = 0;
};
} // namespace

TEST_F(MmsEditor, ANewMms)
{
    TfrmMmsEdit f;
    EXPECT_EQ(f.windowTitle(), "彩信编辑");
    EXPECT_EQ(f.edtMmsName->text(), "新建彩信-未命名");
    EXPECT_EQ(f.edtFrameTime->value(), 5);
    EXPECT_EQ(f.edtFrameTime->minimum(), 1);
    EXPECT_EQ(f.edtFrameTime->maximum(), 999);
    EXPECT_EQ(f.TabMain->count(), 10);
    EXPECT_EQ(f.TabMain->tabText(9), "第十页");
    EXPECT_EQ(f.lblMmsSize->text(), "彩信大小：1K");
    EXPECT_EQ(f.lblFrameImgSize->text(), "当前帧图片大小：0K");
    EXPECT_EQ(f.lblFrameRSize->text(), "当前帧声音大小：0K");
    EXPECT_EQ(f.lblFrameRLen->text(), "当前帧声音长度：0秒");
    EXPECT_EQ(f.lblCurrentlyFrame->text(), "当前显示第：1帧");
    EXPECT_FALSE(f.btnSetAudio->isEnabled());
    EXPECT_FALSE(f.btnDelRadio->isEnabled());
    // Without the depot's dialogs.
    EXPECT_FALSE(f.btnOpen->isEnabled());
    EXPECT_FALSE(f.btnSaveAs->isEnabled());
    EXPECT_TRUE(QFileInfo(TempPath()).isDir());
    EXPECT_TRUE(tempNames().isEmpty());
    MmsEditLaunchers().ShowSelectMmsRes = [](QString*) { return false; };
    MmsEditLaunchers().ShowSelectMmsGroup = [](QString*, QString*) { return false; };
    TfrmMmsEdit g;
    EXPECT_TRUE(g.btnOpen->isEnabled());
    EXPECT_TRUE(g.btnSaveAs->isEnabled());
}

TEST_F(MmsEditor, SaveAndExitOnlyAfterASuccessfulSave)
{
    TfrmMmsEdit f;
    f.show();
    f.btnOKClick();
    EXPECT_EQ(msgs, QStringList({"没有内容可以保存！"}));
    typed = "新年快乐";
    f.mniInsertTxtClick();
    EXPECT_TRUE(f.lblTxt[0]->isVisibleTo(&f));
    EXPECT_EQ(f.mmoMmsTxt->toPlainText(), "新年快乐");
    for (const QString& name : {QString(""), QString("a/b"), QString("..")}) {
        f.edtMmsName->setText(name);
        msgs.clear();
        f.btnOKClick();
        ASSERT_EQ(msgs.size(), 1) << name.toStdString();
        EXPECT_TRUE(msgs[0].startsWith("彩信名称")) << name.toStdString();
        EXPECT_TRUE(f.isVisible());
        EXPECT_NE(f.result(), int(QDialog::Accepted));
    }
    EXPECT_EQ(fx.home.readFile("Temp/1.txt"), ToGbk("新年快乐"));
    EXPECT_FALSE(QFileInfo::exists(TmsTempPath()));
    // Over the limit: still open.
    MmsSize = 0;
    msgs.clear();
    f.edtMmsName->setText("问候");
    f.btnOKClick();
    EXPECT_EQ(msgs, QStringList({"彩信文件不得大于0K！"}));
    EXPECT_TRUE(f.isVisible());
    MmsSize = 48;
    msgs.clear();
    f.btnOKClick();
    EXPECT_EQ(msgs, QStringList({"保存成功！另存为可以保存到彩信库！"}));
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    const QString day = TmsTempPath() + QDate::currentDate().toString("yyyyMMdd") + "/";
    EXPECT_EQ(f.ResultPath(), day + "问候.Tms");
    EXPECT_EQ(TMmsManifest(UnpackMms(f.ResultPath())).Value("MmsName"), "问候");
}

TEST_F(MmsEditor, SaveAsIntoADepotGroup)
{
    QDir().mkpath(MmsDepotPath() + "节日");
    InstallMmsEditLaunchers();
    TfrmMmsEdit f;
    ASSERT_TRUE(f.btnSaveAs->isEnabled());
    EXPECT_TRUE(f.btnOpen->isEnabled());
    typed = "中秋快乐";
    f.mniInsertTxtClick();
    saveAsName = "a\\b";
    EXPECT_FALSE(f.btnSaveAsClick());
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_TRUE(msgs[0].startsWith("彩信名称"));
    EXPECT_TRUE(ListFiles(MmsDepotPath() + "节日").isEmpty());
    msgs.clear();
    saveAsName = "中秋";
    EXPECT_TRUE(f.btnSaveAsClick());
    EXPECT_EQ(msgs, QStringList({"保存成功！"}));
    EXPECT_EQ(f.ResultPath(), MmsDepotPath() + "节日/中秋.Tms");
    EXPECT_TRUE(f.btnSaveAs->isEnabled());
    // ... and "打开" takes it back from the depot.
    MmsEditLaunchers().ShowSelectMmsRes = [](QString* package) {
        *package = MmsDepotPath() + "节日/中秋.Tms";
        return true;
    };
    f.btnNewClick();
    EXPECT_FALSE(f.lblTxt[0]->isVisibleTo(&f));
    f.btnOpenClick();
    EXPECT_EQ(f.mmoMmsTxt->toPlainText(), "中秋快乐");
    EXPECT_TRUE(f.lblTxt[0]->isVisibleTo(&f));
}

TEST_F(MmsEditor, TwoSavesOnOneDayReplaceOnePackage)
{
    TfrmMmsEdit f;
    f.edtMmsName->setText("日报");
    typed = "第一版";
    f.mniInsertTxtClick();
    ASSERT_TRUE(f.btnSaveClick());
    typed = "第二版";
    f.mniInsertTxtClick();
    ASSERT_TRUE(f.btnSaveClick());
    const QString day = TmsTempPath() + QDate::currentDate().toString("yyyyMMdd") + "/";
    EXPECT_EQ(ListFiles(day), QStringList({day + "日报.Tms"}));
    UnpackMms(day + "日报.Tms");
    EXPECT_EQ(fx.home.readFile("Temp/1.txt"), ToGbk("第二版"));
    EXPECT_EQ(tempNames().filter(".smil").size(), 1);
}

TEST_F(MmsEditor, LoadingShowsMarkersAndFrameZero)
{
    QByteArray amr("#!AMR\n");
    for (int i = 0; i < 250; ++i) // 5 seconds
        amr += char(6 << 3 | 4) + QByteArray(26, 'a');
    TMmsManifest a;
    a.SetValue("MmsName", "甲");
    a.SetValue("Txt4", "5.txt");
    a.SetValue("FrameTime4", "8");
    a.SetValue("Radio1", "20260101101010123.amr");
    a.SetValue("FrameTime1", "5");
    const QString pa = package(fx.home.file("a.Tms"), a, {{"5.txt", ToGbk("第五帧")}, {"20260101101010123.amr", amr}});
    TMmsManifest b;
    b.SetValue("MmsName", "乙");
    b.SetValue("Img0", "1.gif");
    b.SetValue("FrameTime0", "5");
    const QString pb = package(fx.home.file("b.Tms"), b, {{"1.gif", kGif}});

    TfrmMmsEdit f(pa);
    EXPECT_EQ(f.edtMmsName->text(), "甲");
    EXPECT_TRUE(f.lblTxt[4]->isVisibleTo(&f));
    EXPECT_TRUE(f.lblRadio[1]->isVisibleTo(&f));
    EXPECT_FALSE(f.lblRadio[4]->isVisibleTo(&f));
    f.imgPagClick(1);
    EXPECT_EQ(f.TabMain->currentIndex(), 1);
    EXPECT_EQ(f.lblFrameRSize->text(), QString("当前帧声音大小：%1K").arg(amr.size() / 1024 + 1));
    EXPECT_EQ(f.lblFrameRLen->text(), "当前帧声音长度：5秒");
    f.TabMain->setCurrentIndex(4);
    EXPECT_EQ(f.CurrentFrame(), 4);
    EXPECT_EQ(f.mmoMmsTxt->toPlainText(), "第五帧");
    EXPECT_EQ(f.edtFrameTime->value(), 8);
    // The sound of a loaded package is kept.
    ASSERT_TRUE(f.btnSaveClick());
    UnpackMms(f.ResultPath());
    EXPECT_TRUE(tempNames().contains("20260101101010123.amr"));

    files = {pb};
    f.btnInsertClick();
    EXPECT_EQ(f.edtMmsName->text(), "乙");
    EXPECT_FALSE(f.lblTxt[4]->isVisibleTo(&f));
    EXPECT_FALSE(f.lblRadio[1]->isVisibleTo(&f));
    EXPECT_NE(f.imgPag[0]->movie(), nullptr);
    EXPECT_EQ(f.CurrentFrame(), 0);
    EXPECT_NE(f.imgMmsImg->movie(), nullptr);
    EXPECT_EQ(f.lblFrameImgSize->text(), "当前帧图片大小：1K");
    // Not a package: the work stays.
    files = {write("junk.Tms", "junk")};
    msgs.clear();
    f.btnInsertClick();
    EXPECT_EQ(msgs, QStringList({"打开彩信出错！"}));
    EXPECT_EQ(f.edtMmsName->text(), "乙");
    EXPECT_TRUE(tempNames().contains("1.gif"));
}

TEST_F(MmsEditor, PictureCommands)
{
    TfrmMmsEdit f;
    f.imgPagClick(2);
    files = {write("a.bmp", pictureBytes(10, 10, "BMP"))};
    f.btnSetImgClick();
    EXPECT_EQ(msgs, QStringList({"不支持的彩信图片格式！"}));
    ImgStretch = true;
    ImgWidth = 100;
    ImgHeight = 80;
    f.edtFrameTime->setValue(9);
    files = {write("big.png", pictureBytes(1000, 500, "PNG"))};
    f.btnSetImgClick();
    EXPECT_EQ(f.Model().Manifest().Value("Img2"), "3.jpg");
    EXPECT_EQ(f.Model().Manifest().Value("FrameTime2"), "9");
    EXPECT_EQ(QImage(TempPath() + "3.jpg").size(), QSize(100, 80));
    EXPECT_FALSE(f.imgPag[2]->pixmap().isNull());
    EXPECT_FALSE(f.imgMmsImg->pixmap().isNull());
    EXPECT_EQ(f.lblFrameImgSize->text(), QString("当前帧图片大小：%1K").arg(FileSizeOf(TempPath() + "3.jpg") / 1024 + 1));
    f.btnDelImgClick();
    EXPECT_TRUE(f.imgPag[2]->pixmap().isNull());
    EXPECT_TRUE(f.Model().Manifest().Value("Img2").isEmpty());
    EXPECT_EQ(f.lblFrameImgSize->text(), "当前帧图片大小：0K");
}

TEST_F(MmsEditor, SoundCommandsBehindTheDisabledButtons)
{
    TfrmMmsEdit f;
    EXPECT_FALSE(f.btnSetAudio->isEnabled());
    EXPECT_FALSE(f.btnDelRadio->isEnabled());
    files = {write("big.mid", QByteArray(48 * 1024 + 1, 'm'))};
    f.mniSelRingClick();
    EXPECT_EQ(msgs, QStringList({"铃声文件大小不允许大于48K！"}));
    files = {write("ring.mid", QByteArray(3000, 'm'))};
    f.mniSelRingClick();
    EXPECT_TRUE(f.lblRadio[0]->isVisibleTo(&f));
    EXPECT_EQ(f.lblFrameRSize->text(), "当前帧声音大小：3K");
    QByteArray amr("#!AMR\n");
    for (int i = 0; i < 100; ++i)
        amr += char(6 << 3 | 4) + QByteArray(26, 'a');
    const QString rec = write("elsewhere/voice.amr", amr);
    MmsEditLaunchers().ShowEditRadio = [rec](QString* recording) {
        *recording = rec;
        return true;
    };
    f.mniRecordClick();
    EXPECT_EQ(tempNames().size(), 1);
    EXPECT_TRUE(f.Model().Manifest().Value("Radio0").endsWith(".amr"));
    EXPECT_EQ(f.lblFrameRLen->text(), "当前帧声音长度：2秒");
    f.btnDelRadioClick();
    EXPECT_FALSE(f.lblRadio[0]->isVisibleTo(&f));
    EXPECT_TRUE(tempNames().isEmpty());
}

TEST_F(MmsEditor, ForbiddenWordsOfATypedText)
{
    struct Case {
        QString text;
        QString fault; // of the gateway's check
        int answer;
        QString message;
        bool accepted;
    };
    const Case cases[] = {
        {"   ", "", mrOk, "请输入文字内容！", false},
        {"含违禁词的祝福", "", mrOk, "文字内容包含非法字符【违禁词】！", false},
        {"平安", "http500", mrCancel, "黑字典检测失败！", false},
        {"平安", "http500", mrOk, "黑字典检测失败！", true},
        {"平安", "", mrOk, "", true},
    };
    for (const Case& c : cases) {
        if (c.fault.isEmpty())
            sim.ClearFault();
        else
            sim.SetFault(QJsonObject{{"mode", c.fault}, {"paths", QJsonArray{"/sms/checkBlackDict"}}});
        msgs.clear();
        captions.clear();
        answer = c.answer;
        TfrmSetTxt t;
        t.mmoTxt->setPlainText(c.text);
        t.btnOKClick();
        EXPECT_EQ(msgs, c.message.isEmpty() ? QStringList() : QStringList({c.message})) << c.text.toStdString();
        if (!c.fault.isEmpty()) {
            EXPECT_EQ(captions, QStringList({"警告"}));
        }
        EXPECT_EQ(t.result() == QDialog::Accepted, c.accepted) << c.text.toStdString() << c.fault.toStdString();
        if (c.accepted) {
            EXPECT_EQ(t.Text, c.text);
        }
    }
    // The phrase picker replaces the text once it is part of the program.
    TfrmSetTxt t;
    EXPECT_FALSE(t.btnLibrary->isEnabled());
    MmsEditLaunchers().ShowSmsLibrary = [](QString* phrase) {
        *phrase = "恭喜发财";
        return true;
    };
    TfrmSetTxt u;
    u.mmoTxt->setPlainText("旧");
    ASSERT_TRUE(u.btnLibrary->isEnabled());
    u.btnLibraryClick();
    EXPECT_EQ(u.mmoTxt->toPlainText(), "恭喜发财");
}

TEST_F(MmsEditor, ForbiddenWordsOfATextFile)
{
    TfrmMmsEdit f;
    files = {write("bad.txt", QString("不要赌博").toUtf8())};
    f.mniOpenTxtClick();
    EXPECT_EQ(msgs, QStringList({"所选择文件内容包含非法字符【赌博】！"}));
    EXPECT_TRUE(f.Model().Manifest().Value("Txt0").isEmpty());
    EXPECT_FALSE(f.lblTxt[0]->isVisibleTo(&f));
    // A failing check: OK goes on without it.
    sim.SetFault(QJsonObject{{"mode", "http500"}, {"paths", QJsonArray{"/sms/checkBlackDict"}}});
    msgs.clear();
    files = {write("ok.txt", QString("你好").toUtf8())};
    f.mniOpenTxtClick();
    EXPECT_EQ(msgs, QStringList({"黑字典检测失败！"}));
    EXPECT_EQ(f.Model().Manifest().Value("Txt0"), "1.txt");
    EXPECT_EQ(fx.home.readFile("Temp/1.txt"), ToGbk("你好"));
    EXPECT_TRUE(f.lblTxt[0]->isVisibleTo(&f));
    f.btnDelTxtClick();
    EXPECT_FALSE(f.lblTxt[0]->isVisibleTo(&f));
    EXPECT_TRUE(f.mmoMmsTxt->toPlainText().isEmpty());
    EXPECT_FALSE(QFile::exists(TempPath() + "1.txt"));
}

TEST_F(MmsEditor, PictureSizeDialogBounds)
{
    struct Case {
        QString w, h;
        bool accepted;
    };
    const Case cases[] = {{"59", "100", false}, {"401", "100", false}, {"100", "59", false},
                          {"100", "401", false}, {"", "100", false},    {"60", "400", true}};
    for (const Case& c : cases) {
        msgs.clear();
        TfrmImgSizeSet d;
        d.edtImgWidth->setText(c.w);
        d.edtImgHeight->setText(c.h);
        d.CRboxImgStretch->setChecked(true);
        d.btnOKClick();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.w.toStdString() << "x" << c.h.toStdString();
        EXPECT_EQ(msgs, QStringList({c.accepted ? "图像大小的设置已修改，新制作的彩信图片将采用新的尺寸进行压缩！"
                                                : "图片大小最好定义在60至400之间！"}));
    }
    EXPECT_EQ(ImgWidth, 60);
    EXPECT_EQ(ImgHeight, 400);
    EXPECT_TRUE(ImgStretch);
    EXPECT_EQ(IniReadInteger(ConfigIniPath(), "MmsSet", "ImgWidth", 0), 60);
    EXPECT_EQ(IniReadInteger(ConfigIniPath(), "MmsSet", "ImgHeight", 0), 400);
    EXPECT_TRUE(IniReadBool(ConfigIniPath(), "MmsSet", "ImgStretch", false));
    TfrmImgSizeSet shown;
    EXPECT_EQ(shown.edtImgWidth->text(), "60");
}

TEST_F(MmsEditor, PreviewWalksTheFrames)
{
    QDir().mkpath(TempPath());
    TMmsManifest m;
    m.SetValue("MmsName", "演示");
    m.SetValue("Txt0", "1.txt");
    m.SetValue("FrameTime0", "3");
    m.SetValue("Img1", "2.gif");
    m.SetValue("Txt1", "2.txt");
    m.SetValue("Txt3", "4.txt"); // behind the empty frame 2, never reached
    m.SetValue("FrameTime3", "4");
    write("Temp/1.txt", ToGbk("一"));
    write("Temp/2.txt", ToGbk("二"));
    write("Temp/2.gif", kGif);
    write("Temp/4.txt", ToGbk("四"));
    TfrmMmsPreview p(m.Lines().join("\r\n"), TempPath());
    EXPECT_EQ(p.windowTitle(), "演示");
    EXPECT_EQ(p.tmrPreview->interval(), 10);
    p.tmrPreviewTimer();
    EXPECT_EQ(p.mmoTxt->toPlainText(), "一");
    EXPECT_EQ(p.tmrPreview->interval(), 3000);
    EXPECT_TRUE(p.tmrPreview->isActive());
    p.tmrPreviewTimer();
    EXPECT_EQ(p.mmoTxt->toPlainText(), "二");
    EXPECT_NE(p.imgFrame->movie(), nullptr);
    EXPECT_EQ(p.tmrPreview->interval(), 3000) << "a frame without a time keeps the interval";
    p.tmrPreviewTimer(); // frame 2 is empty: back to 0 soon, nothing changes
    EXPECT_EQ(p.mmoTxt->toPlainText(), "二");
    EXPECT_EQ(p.tmrPreview->interval(), 10);
    EXPECT_EQ(p.NextFrame(), 0);
    p.tmrPreviewTimer();
    EXPECT_EQ(p.mmoTxt->toPlainText(), "一");
    EXPECT_EQ(p.imgFrame->movie(), nullptr);

    // All ten frames: after frame 9 the show starts again at frame 0.
    TMmsManifest all;
    for (int n = 0; n < 10; ++n) {
        all.SetValue(QString("Txt%1").arg(n), QString("%1.txt").arg(n + 1));
        all.SetValue(QString("FrameTime%1").arg(n), QString::number(n + 1));
        write(QString("Temp/%1.txt").arg(n + 1), QByteArray::number(n));
    }
    TfrmMmsPreview q(all.Lines().join("\r\n"), TempPath());
    EXPECT_EQ(q.windowTitle(), "彩信预览");
    QStringList shown;
    for (int i = 0; i < 11; ++i) {
        q.tmrPreviewTimer();
        shown << q.mmoTxt->toPlainText();
    }
    EXPECT_EQ(shown, QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    EXPECT_EQ(q.tmrPreview->interval(), 1000);
    // An empty manifest shows nothing and stops.
    TfrmMmsPreview none(QString{}, TempPath());
    none.tmrPreviewTimer();
    EXPECT_FALSE(none.tmrPreview->isActive());
}

// "发送" sends what the send page shows, whatever the editor and the depot did in Temp.
TEST_F(MmsEditor, TheSendPageKeepsItsPackage)
{
    InstallMmsEditLaunchers();
    TMmsManifest d;
    d.SetValue("MmsName", "模板");
    d.SetValue("Txt0", "1.txt");
    d.SetValue("FrameTime0", "5");
    const QString depot = package(MmsDepotPath() + "节日/模板.Tms", d, {{"1.txt", ToGbk("模板文字")}});
    TfrmMmsManage w;
    EXPECT_TRUE(w.btnEditMms->isEnabled());
    EXPECT_TRUE(w.btnNewMms->isEnabled());
    w.RgMmsType->button(4)->click();
    files = {write("pic.jpg", pictureBytes(50, 40, "JPEG"))};
    w.btnSelectResClick();
    ASSERT_EQ(w.Manifest().Value("Img0"), "1.jpg");
    const QStringList page = tempNames();

    // A depot edit that is cancelled after changing Temp.
    QStringList seen;
    onEdit = [&](TfrmMmsEdit& e) {
        seen = tempNames();
        typed = "改过";
        e.mniInsertTxtClick();
        return int(QDialog::Rejected);
    };
    w.EditDepotPackage(depot);
    EXPECT_TRUE(seen.contains("1.txt"));
    EXPECT_EQ(tempNames(), page);
    // ... one saved into the package and left with OK.
    onEdit = [&](TfrmMmsEdit& e) {
        typed = "新的模板文字";
        e.mniInsertTxtClick();
        e.btnOKClick();
        return e.result();
    };
    w.EditDepotPackage(QString());
    EXPECT_EQ(tempNames(), page);
    // A depot preview.
    w.PreviewDepotPackage(depot);
    EXPECT_EQ(previewed, "模板");
    EXPECT_EQ(previewText, "模板文字");
    EXPECT_EQ(tempNames(), page);
    EXPECT_EQ(w.Manifest().Value("Img0"), "1.jpg");

    // The send page's own editor: Cancel keeps the page, OK shows the new package.
    w.RgMmsType->button(0)->click();
    EXPECT_FALSE(QFileInfo::exists(TempPath()));
    onEdit = [&](TfrmMmsEdit& e) {
        typed = "草稿";
        e.mniInsertTxtClick();
        return int(QDialog::Rejected);
    };
    w.btnEditMmsClick();
    EXPECT_FALSE(QFileInfo::exists(TempPath()));
    EXPECT_TRUE(w.edtSelectRes->text().isEmpty());
    onEdit = [&](TfrmMmsEdit& e) {
        e.edtMmsName->setText("贺卡");
        typed = "贺卡文字";
        e.mniInsertTxtClick();
        e.btnOKClick();
        return e.result();
    };
    w.btnEditMmsClick();
    const QString saved = TmsTempPath() + QDate::currentDate().toString("yyyyMMdd") + "/贺卡.Tms";
    EXPECT_EQ(w.edtSelectRes->text(), saved);
    EXPECT_EQ(w.edtMmsName->text(), "贺卡");
    EXPECT_EQ(fx.home.readFile("Temp/1.txt"), ToGbk("贺卡文字"));
    EXPECT_TRUE(ListSubDirs(StashPath()).isEmpty());
}

// A pipe named like a picture, a text or a package is refused as it is chosen,
// at once; the frame keeps what it had.
TEST_F(MmsEditor, APipePickedInTheEditorIsRefusedAtOnce)
{
    TfrmMmsEdit f;
    files = {write("keep.jpg", pictureBytes(40, 30, "JPEG"))};
    f.btnSetImgClick();
    typed = "原有文字";
    f.mniInsertTxtClick();
    ASSERT_EQ(tempNames(), QStringList({"1.jpg", "1.txt"}));
    const QString manifest = f.Model().ManifestText();
    const struct {
        const char* name;
        const char* file;
        std::function<void()> command;
    } commands[] = {
        {"设置图片", "p.jpg", [&] { f.btnSetImgClick(); }},
        {"设置图片 gif", "p.gif", [&] { f.btnSetImgClick(); }},
        {"打开Txt文件", "t.txt", [&] { f.mniOpenTxtClick(); }},
        {"导入", "m.Tms", [&] { f.btnInsertClick(); }},
    };
    for (const auto& c : commands) {
        TFifo fifo(fx.home.file(c.file));
        ASSERT_TRUE(fifo.made()) << c.name;
        files = {fifo.path()};
        msgs.clear();
        EXPECT_LT(TimedMs(c.command), 2000) << c.name;
        EXPECT_EQ(msgs, QStringList{PickedFileNotRegularText(fifo.path())}) << c.name;
        EXPECT_EQ(tempNames(), QStringList({"1.jpg", "1.txt"})) << c.name;
        EXPECT_EQ(f.Model().ManifestText(), manifest) << c.name;
    }
}
