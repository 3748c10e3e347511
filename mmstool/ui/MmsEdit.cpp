#include "mmstool/ui/MmsEdit.h"

#include "core/Guard.h"
#include "core/Routines.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsState.h"
#include "mmstool/ui/EditRadio.h"
#include "mmstool/ui/MmsDepotDialogs.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsUi.h"
#include "mmstool/ui/SmsLibrary.h"

#include <QCheckBox>
#include <QDate>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zimbrel {

namespace {
const QString kCaption = QStringLiteral("提示");
const QStringList kTabNames = {QStringLiteral("第一页"), QStringLiteral("第二页"), QStringLiteral("第三页"),
                               QStringLiteral("第四页"), QStringLiteral("第五页"), QStringLiteral("第六页"),
                               QStringLiteral("第七页"), QStringLiteral("第八页"), QStringLiteral("第九页"),
                               QStringLiteral("第十页")};
const QSize kThumb(64, 52);
const QSize kBig(220, 180);

template <class F>
auto guarded(const char* where, F f)
{
    return [where, f] { Guarded(where, f); };
}
} // namespace

TMmsEditLaunchers& MmsEditLaunchers()
{
    static TMmsEditLaunchers l;
    return l;
}

void InstallMmsEditLaunchers()
{
    TMmsManageLaunchers& l = MmsManageLaunchers();
    l.ShowMmsEdit = [](const QString& path, QString* package) { return ShowMmsEdit(path, package); };
    l.ShowMmsPreview = [](const QString& manifest, const QString& folder) { return ShowMmsPreview(manifest, folder); };
    TMmsEditLaunchers& e = MmsEditLaunchers();
    e.ShowSelectMmsRes = [](QString* package) { return ShowSelectMmsRes(package); };
    e.ShowSelectMmsGroup = [](QString* group, QString* name) { return ShowSelectMmsGroup(group, name); };
    e.ShowSmsLibrary = [](QString* phrase) { return ShowSmsLibrary(phrase); };
    // Behind "设置声音", which stays disabled.
    e.ShowEditRadio = [](QString* recording) { return ShowEditRadio(recording); };
}

bool PassesBlackDict(const QString& text, const QString& found, QWidget* parent)
{
    QString words;
    try {
        THourglass busy;
        words = CheckBlackDict(text);
    } catch (const std::exception& e) {
        return ShowMsg(QString::fromUtf8(e.what()), QStringLiteral("警告"), mtWarning, mbOKCancel, parent) == mrOk;
    }
    if (words.isEmpty())
        return true;
    ShowMsg(found + words + QStringLiteral("】！"), kCaption, mtWarning, mbOK, parent);
    return false;
}

// --- editor ----------------------------------------------------------------------

TfrmMmsEdit::TfrmMmsEdit(const QString& path, QWidget* parent) : Tfrm_Basic(parent), result_(path)
{
    setObjectName(QStringLiteral("frmMmsEdit"));
    setWindowTitle(QStringLiteral("彩信编辑"));
    NoBorderIcons(this);

    auto* v = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    auto button = [this](const QString& caption, QBoxLayout* into) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        into->addWidget(b);
        return b;
    };
    btnNew = button(QStringLiteral("新建"), tools);
    btnOpen = button(QStringLiteral("打开"), tools);
    btnInsert = button(QStringLiteral("导入"), tools);
    btnSave = button(QStringLiteral("保存"), tools);
    btnSaveAs = button(QStringLiteral("另存为"), tools);
    btnOption = button(QStringLiteral("高级设置"), tools);
    btnPreview = button(QStringLiteral("预览"), tools);
    tools->addStretch();
    v->addLayout(tools);

    TabMain = new QTabBar(this);
    for (const QString& t : kTabNames)
        TabMain->addTab(t);
    v->addWidget(TabMain);
    auto* thumbs = new QHBoxLayout;
    for (int n = 0; n < MaxFrames; ++n) {
        auto* cell = new QVBoxLayout;
        imgPag[n] = new QLabel(this);
        imgPag[n]->setObjectName(QStringLiteral("imgPag%1").arg(n));
        imgPag[n]->setFixedSize(kThumb);
        imgPag[n]->setAlignment(Qt::AlignCenter);
        imgPag[n]->setStyleSheet(QStringLiteral("background: white; border: 1px solid #7f9db9;"));
        imgPag[n]->setCursor(Qt::PointingHandCursor);
        imgPag[n]->installEventFilter(this);
        lblTxt[n] = new QLabel(QStringLiteral("[文字]"), this);
        lblRadio[n] = new QLabel(QStringLiteral("[声音]"), this);
        // The markers keep their room while hidden, so a frame gaining text or sound does not
        // shift the thumbnails away from their tabs.
        for (QLabel* m : {lblTxt[n], lblRadio[n]}) {
            QSizePolicy sp = m->sizePolicy();
            sp.setRetainSizeWhenHidden(true);
            m->setSizePolicy(sp);
        }
        auto* marks = new QHBoxLayout;
        marks->setSpacing(0);
        marks->addWidget(lblTxt[n]);
        marks->addWidget(lblRadio[n]);
        cell->addWidget(imgPag[n], 0, Qt::AlignHCenter);
        cell->addLayout(marks);
        thumbs->addLayout(cell);
    }
    v->addLayout(thumbs);

    auto* frame = new QHBoxLayout;
    imgMmsImg = new QLabel(this);
    imgMmsImg->setFixedSize(kBig);
    imgMmsImg->setAlignment(Qt::AlignCenter);
    imgMmsImg->setStyleSheet(QStringLiteral("background: white; border: 1px solid #7f9db9;"));
    frame->addWidget(imgMmsImg);
    auto* right = new QVBoxLayout;
    mmoMmsTxt = new QPlainTextEdit(this);
    mmoMmsTxt->setReadOnly(true);
    right->addWidget(mmoMmsTxt, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("彩信名称："), this));
    edtMmsName = new QLineEdit(this);
    nameRow->addWidget(edtMmsName, 1);
    right->addLayout(nameRow);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(new QLabel(QStringLiteral("本帧播放时间："), this));
    edtFrameTime = new QSpinBox(this);
    edtFrameTime->setRange(1, 999);
    edtFrameTime->setSingleStep(1);
    edtFrameTime->setValue(5);
    timeRow->addWidget(edtFrameTime);
    timeRow->addWidget(new QLabel(QStringLiteral("秒"), this));
    timeRow->addStretch();
    right->addLayout(timeRow);
    auto* media = new QGridLayout;
    btnSetImg = new QPushButton(QStringLiteral("设置图片"), this);
    btnDelImg = new QPushButton(QStringLiteral("删除图片"), this);
    btnSetTxt = new QToolButton(this);
    btnSetTxt->setText(QStringLiteral("设置文字"));
    btnSetTxt->setPopupMode(QToolButton::InstantPopup);
    auto* txtMenu = new QMenu(btnSetTxt);
    mniOpenTxt = txtMenu->addAction(QStringLiteral("打开Txt文件"));
    mniInsertTxt = txtMenu->addAction(QStringLiteral("输入文本"));
    btnSetTxt->setMenu(txtMenu);
    btnDelTxt = new QPushButton(QStringLiteral("删除文字"), this);
    btnSetAudio = new QToolButton(this);
    btnSetAudio->setText(QStringLiteral("设置声音"));
    btnSetAudio->setPopupMode(QToolButton::InstantPopup);
    auto* audioMenu = new QMenu(btnSetAudio);
    mniSelRing = audioMenu->addAction(QStringLiteral("选择铃声"));
    mniSelRecord = audioMenu->addAction(QStringLiteral("选择录音"));
    mniRecord = audioMenu->addAction(QStringLiteral("录制语音"));
    btnSetAudio->setMenu(audioMenu);
    btnDelRadio = new QPushButton(QStringLiteral("删除声音"), this);
    // Sound comes only with packages that hold it.
    btnSetAudio->setEnabled(false);
    btnDelRadio->setEnabled(false);
    for (QPushButton* b : {btnSetImg, btnDelImg, btnDelTxt, btnDelRadio})
        b->setAutoDefault(false);
    media->addWidget(btnSetImg, 0, 0);
    media->addWidget(btnDelImg, 0, 1);
    media->addWidget(btnSetTxt, 1, 0);
    media->addWidget(btnDelTxt, 1, 1);
    media->addWidget(btnSetAudio, 2, 0);
    media->addWidget(btnDelRadio, 2, 1);
    media->setColumnStretch(2, 1);
    for (QWidget* b : {static_cast<QWidget*>(btnSetImg), static_cast<QWidget*>(btnDelImg), static_cast<QWidget*>(btnSetTxt),
                       static_cast<QWidget*>(btnDelTxt), static_cast<QWidget*>(btnSetAudio), static_cast<QWidget*>(btnDelRadio)})
        b->setMinimumWidth(96);
    right->addLayout(media);
    frame->addLayout(right, 1);
    v->addLayout(frame, 1);

    auto* labels = new QGridLayout;
    lblMmsSize = new QLabel(this);
    lblFrameImgSize = new QLabel(this);
    lblFrameRSize = new QLabel(this);
    lblFrameRLen = new QLabel(this);
    lblCurrentlyFrame = new QLabel(this);
    labels->addWidget(lblCurrentlyFrame, 0, 0);
    labels->addWidget(lblMmsSize, 0, 1);
    labels->addWidget(lblFrameImgSize, 0, 2);
    labels->addWidget(lblFrameRSize, 1, 1);
    labels->addWidget(lblFrameRLen, 1, 2);
    v->addLayout(labels);
    imgComPress = new QLabel(this);
    imgComPress->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnOK = button(QStringLiteral("保存并退出[&X]"), bottom);
    btnCancel = button(QStringLiteral("取消[&C]"), bottom);
    v->addLayout(bottom);
    resize(760, 560);

    btnOpen->setEnabled(bool(MmsEditLaunchers().ShowSelectMmsRes));
    btnSaveAs->setEnabled(bool(MmsEditLaunchers().ShowSelectMmsGroup));
    mniRecord->setEnabled(bool(MmsEditLaunchers().ShowEditRadio));

    connect(btnNew, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnNewClick", [this] { btnNewClick(); }));
    connect(btnOpen, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnOpenClick", [this] { btnOpenClick(); }));
    connect(btnInsert, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnInsertClick", [this] { btnInsertClick(); }));
    connect(btnSave, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnSaveClick", [this] { btnSaveClick(); }));
    connect(btnSaveAs, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnSaveAsClick", [this] { btnSaveAsClick(); }));
    connect(btnOption, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnOptionClick", [this] { btnOptionClick(); }));
    connect(btnPreview, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnPreviewClick", [this] { btnPreviewClick(); }));
    connect(btnOK, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnOKClick", [this] { btnOKClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnSetImg, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnSetImgClick", [this] { btnSetImgClick(); }));
    connect(btnDelImg, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnDelImgClick", [this] { btnDelImgClick(); }));
    connect(mniOpenTxt, &QAction::triggered, this, guarded("TfrmMmsEdit.mniOpenTxtClick", [this] { mniOpenTxtClick(); }));
    connect(mniInsertTxt, &QAction::triggered, this,
            guarded("TfrmMmsEdit.mniInsertTxtClick", [this] { mniInsertTxtClick(); }));
    connect(btnDelTxt, &QPushButton::clicked, this, guarded("TfrmMmsEdit.btnDelTxtClick", [this] { btnDelTxtClick(); }));
    connect(mniSelRing, &QAction::triggered, this, guarded("TfrmMmsEdit.mniSelRingClick", [this] { mniSelRingClick(); }));
    connect(mniSelRecord, &QAction::triggered, this,
            guarded("TfrmMmsEdit.mniSelRecordClick", [this] { mniSelRecordClick(); }));
    connect(mniRecord, &QAction::triggered, this, guarded("TfrmMmsEdit.mniRecordClick", [this] { mniRecordClick(); }));
    connect(btnDelRadio, &QPushButton::clicked, this,
            guarded("TfrmMmsEdit.btnDelRadioClick", [this] { btnDelRadioClick(); }));
    connect(TabMain, &QTabBar::currentChanged, this, [this](int n) {
        if (n >= 0 && n != frame_)
            imgPagClick(n);
    });
    connect(edtMmsName, &QLineEdit::textChanged, this, [this](const QString& t) { model_.SetName(t); });
    connect(edtFrameTime, &QSpinBox::valueChanged, this,
            [this] { model_.SetFrameTime(frame_, frameTimeText()); });

    if (ImgStretch)
        imgComPress->setFixedSize(ImgWidth, ImgHeight);
    if (path.isEmpty() || !LoadMms(path))
        btnNewClick();
}

TfrmMmsEdit::~TfrmMmsEdit() = default;

QString TfrmMmsEdit::frameTimeText() const { return QString::number(edtFrameTime->value()); }

bool TfrmMmsEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        for (int n = 0; n < MaxFrames; ++n)
            if (watched == imgPag[n]) {
                Guarded("TfrmMmsEdit.imgPagClick", [this, n] { imgPagClick(n); });
                return true;
            }
    return Tfrm_Basic::eventFilter(watched, event);
}

bool TfrmMmsEdit::refused(const TRefusal& r)
{
    if (!r)
        return false;
    ShowMsg(r.Text, kCaption, r.Type, mbOK, this);
    return true;
}

void TfrmMmsEdit::refreshThumb(int n) { ShowFramePicture(imgPag[n], thumbMovies_[n], model_.PicturePath(n)); }

void TfrmMmsEdit::refreshMarkers(int n)
{
    lblTxt[n]->setVisible(!model_.TextPath(n).isEmpty());
    lblRadio[n]->setVisible(!model_.SoundPath(n).isEmpty());
}

void TfrmMmsEdit::refreshSizes() { lblMmsSize->setText(QStringLiteral("彩信大小：%1K").arg(GetMmsSize(model_.Folder()))); }

void TfrmMmsEdit::ClearEditor()
{
    for (int n = 0; n < MaxFrames; ++n) {
        ShowFramePicture(imgPag[n], thumbMovies_[n], QString());
        lblTxt[n]->hide();
        lblRadio[n]->hide();
    }
    ShowFramePicture(imgMmsImg, bigMovie_, QString());
    model_.Clear();
    frame_ = 0;
    {
        const QSignalBlocker b1(edtFrameTime), b2(TabMain), b3(edtMmsName);
        edtFrameTime->setValue(5);
        TabMain->setCurrentIndex(0);
        edtMmsName->setText(NewMmsName);
    }
    model_.SetName(NewMmsName);
    mmoMmsTxt->clear();
    lblMmsSize->setText(QStringLiteral("彩信大小：%1K").arg(1));
    lblFrameImgSize->setText(QStringLiteral("当前帧图片大小：%1K").arg(0));
    lblFrameRSize->setText(QStringLiteral("当前帧声音大小：%1K").arg(0));
    lblFrameRLen->setText(QStringLiteral("当前帧声音长度：%1秒").arg(0));
    lblCurrentlyFrame->setText(QStringLiteral("当前显示第：%1帧").arg(1));
}

void TfrmMmsEdit::btnNewClick()
{
    ClearEditor();
    model_.New();
    model_.SetName(NewMmsName);
}

bool TfrmMmsEdit::LoadMms(const QString& path)
{
    TMmsEditModel loaded;
    bool ok = false;
    {
        THourglass busy;
        ok = loaded.Load(path);
    }
    if (!ok) {
        ShowMsg(OpenMmsFailedText, kCaption, mtInformation, mbOK, this);
        return false;
    }
    THourglass busy;
    ClearEditor();
    model_ = loaded;
    for (int n = 0; n < MaxFrames; ++n) {
        refreshThumb(n);
        refreshMarkers(n);
    }
    if (!model_.Name().isEmpty()) {
        const QSignalBlocker b(edtMmsName);
        edtMmsName->setText(model_.Name());
    } else {
        model_.SetName(edtMmsName->text());
    }
    ShowFrame(0);
    return true;
}

void TfrmMmsEdit::ShowFrame(int n)
{
    frame_ = qBound(0, n, MaxFrames - 1);
    {
        const QSignalBlocker b(TabMain);
        TabMain->setCurrentIndex(frame_);
    }
    lblCurrentlyFrame->setText(QStringLiteral("当前显示第：%1帧").arg(frame_ + 1));
    const QString picture = model_.PicturePath(frame_);
    ShowFramePicture(imgMmsImg, bigMovie_, picture);
    lblFrameImgSize->setText(
        QStringLiteral("当前帧图片大小：%1K").arg(picture.isEmpty() ? 0 : FileSizeOf(picture) / 1024 + 1));
    const QString text = model_.TextPath(frame_);
    if (text.isEmpty())
        mmoMmsTxt->clear();
    else
        mmoMmsTxt->setPlainText(model_.FrameText(frame_));
    const QString time = model_.FrameTime(frame_);
    if (!time.isEmpty() && time.toInt() >= 1) {
        const QSignalBlocker b(edtFrameTime);
        edtFrameTime->setValue(qMin(time.toInt(), 999));
    }
    const QString sound = model_.SoundPath(frame_);
    lblFrameRSize->setText(QStringLiteral("当前帧声音大小：%1K").arg(sound.isEmpty() ? 0 : FileSizeOf(sound) / 1024 + 1));
    lblFrameRLen->setText(QStringLiteral("当前帧声音长度：%1秒").arg(sound.isEmpty() ? 0 : AmrSeconds(sound)));
    refreshSizes();
}

void TfrmMmsEdit::imgPagClick(int n) { ShowFrame(n); }

QString TfrmMmsEdit::WriteSmil() { return model_.WriteSmil(); }
void TfrmMmsEdit::DeleteFrameImages(int number) { model_.DeleteFrameImages(number); }

void TfrmMmsEdit::btnOpenClick()
{
    QString package;
    if (MmsEditLaunchers().ShowSelectMmsRes && MmsEditLaunchers().ShowSelectMmsRes(&package) && !package.isEmpty())
        LoadMms(package);
}

void TfrmMmsEdit::btnInsertClick()
{
    const QString file = ShowOpenDialog(this, QStringLiteral("导入彩信"), QStringLiteral("彩信(Tms)|*.Tms"));
    if (!file.isEmpty())
        LoadMms(file);
}

bool TfrmMmsEdit::save(const QString& folder, const QString& fileName, const QString& done, QPushButton* button)
{
    TRefusal r;
    QString package;
    {
        button->setEnabled(false);
        THourglass busy;
        model_.SetName(edtMmsName->text());
        r = model_.Save(folder, fileName, &package);
        button->setEnabled(true);
    }
    refreshSizes();
    if (refused(r))
        return false;
    result_ = package;
    ShowMsg(done, kCaption, mtInformation, mbOK, this);
    return true;
}

bool TfrmMmsEdit::btnSaveClick()
{
    const QString folder = TmsTempPath() + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/');
    return save(folder, edtMmsName->text().trimmed(), QStringLiteral("保存成功！另存为可以保存到彩信库！"), btnSave);
}

bool TfrmMmsEdit::btnSaveAsClick()
{
    if (!MmsEditLaunchers().ShowSelectMmsGroup)
        return false;
    QString group;
    QString name;
    if (!MmsEditLaunchers().ShowSelectMmsGroup(&group, &name))
        return false;
    if (!IsPlainFileName(group) || group.contains(QLatin1String(".."))) {
        ShowMsg(QStringLiteral("请选择彩信分组！"), kCaption, mtInformation, mbOK, this);
        return false;
    }
    return save(MmsDepotPath() + group + QLatin1Char('/'), name.trimmed(), QStringLiteral("保存成功！"), btnSaveAs);
}

void TfrmMmsEdit::btnOKClick()
{
    // A refused save keeps the editor open with its work.
    if (btnSaveClick())
        accept();
}

void TfrmMmsEdit::btnOptionClick()
{
    if (ShowImgSizeSet())
        imgComPress->setFixedSize(ImgWidth, ImgHeight);
}

void TfrmMmsEdit::btnPreviewClick() { ShowMmsPreview(model_.ManifestText(), model_.Folder()); }

void TfrmMmsEdit::btnSetImgClick()
{
    const QString file = ShowOpenDialog(this, QStringLiteral("打开图片"), QStringLiteral("图像文件(jpg,gif)|*.jpg;*.gif"));
    if (file.isEmpty())
        return;
    TRefusal r;
    {
        THourglass busy;
        r = model_.SetPicture(frame_, file, frameTimeText());
    }
    if (refused(r))
        return;
    refreshThumb(frame_);
    ShowFrame(frame_);
}

void TfrmMmsEdit::btnDelImgClick()
{
    model_.DeletePicture(frame_);
    refreshThumb(frame_);
    ShowFrame(frame_);
}

void TfrmMmsEdit::mniOpenTxtClick()
{
    const QString file = ShowOpenDialog(this, QStringLiteral("打开txt文件"), QStringLiteral("*.txt|*.txt"));
    if (file.isEmpty())
        return;
    QString text;
    if (refused(model_.ReadTextFile(file, &text)))
        return;
    if (!PassesBlackDict(text, QStringLiteral("所选择文件内容包含非法字符【"), this))
        return;
    if (refused(model_.PutTextFile(frame_, file, text, frameTimeText())))
        return;
    refreshMarkers(frame_);
    ShowFrame(frame_);
}

void TfrmMmsEdit::mniInsertTxtClick()
{
    QString text;
    if (!ShowSetTxt(&text))
        return;
    if (refused(model_.SetTypedText(frame_, text, frameTimeText())))
        return;
    refreshMarkers(frame_);
    ShowFrame(frame_);
}

void TfrmMmsEdit::btnDelTxtClick()
{
    mmoMmsTxt->clear();
    model_.DeleteText(frame_);
    refreshMarkers(frame_);
    refreshSizes();
}

void TfrmMmsEdit::chooseSound(const QString& title, const QString& filter)
{
    const QString file = ShowOpenDialog(this, title, filter);
    if (file.isEmpty())
        return;
    if (refused(model_.SetSoundFile(frame_, file, frameTimeText())))
        return;
    refreshMarkers(frame_);
    ShowFrame(frame_);
}

void TfrmMmsEdit::mniSelRingClick()
{
    chooseSound(QStringLiteral("打开彩信铃声文件"),
                QStringLiteral("铃声文件(mid,midi,mp3)|*.mid;*.midi;*.mp3|其它格式(mmf,aac,mfm,adp)|*.mmf;*.aac;*.mfm;*.adp"));
}

void TfrmMmsEdit::mniSelRecordClick()
{
    chooseSound(QStringLiteral("打开彩信声音文件"), QStringLiteral("录音文件(amr)|*.amr"));
}

void TfrmMmsEdit::mniRecordClick()
{
    QString recording;
    if (!MmsEditLaunchers().ShowEditRadio || !MmsEditLaunchers().ShowEditRadio(&recording))
        return;
    if (refused(model_.SetRecording(frame_, recording, frameTimeText())))
        return;
    refreshMarkers(frame_);
    ShowFrame(frame_);
}

void TfrmMmsEdit::btnDelRadioClick()
{
    model_.DeleteSound(frame_);
    refreshMarkers(frame_);
    ShowFrame(frame_);
}

bool ShowMmsEdit(const QString& path, QString* package)
{
    TfrmMmsEdit f(path);
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *package = f.ResultPath();
    return true;
}

// --- text entry --------------------------------------------------------------------

TfrmSetTxt::TfrmSetTxt(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmSetTxt"));
    setWindowTitle(QStringLiteral("设置文字内容"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("文本信息："), this));
    mmoTxt = new QPlainTextEdit(this);
    v->addWidget(mmoTxt, 1);
    QHBoxLayout* h = OkCancelRow(this, &btnOK, &btnCancel);
    btnLibrary = new QPushButton(QStringLiteral("从短语库插入"), this);
    btnLibrary->setAutoDefault(false);
    h->insertWidget(0, btnLibrary);
    v->addLayout(h);
    resize(380, 300);
    btnLibrary->setEnabled(bool(MmsEditLaunchers().ShowSmsLibrary));
    connect(btnLibrary, &QPushButton::clicked, this, guarded("TfrmSetTxt.btnLibraryClick", [this] { btnLibraryClick(); }));
    connect(btnOK, &QPushButton::clicked, this, guarded("TfrmSetTxt.btnOKClick", [this] { btnOKClick(); }));
}

void TfrmSetTxt::btnLibraryClick()
{
    QString phrase;
    if (MmsEditLaunchers().ShowSmsLibrary && MmsEditLaunchers().ShowSmsLibrary(&phrase))
        mmoTxt->setPlainText(phrase);
}

void TfrmSetTxt::btnOKClick()
{
    const QString text = mmoTxt->toPlainText();
    if (text.trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("请输入文字内容！"), kCaption, mtWarning, mbOK, this);
        return;
    }
    QByteArray gbk;
    if (!TextToGbk(text, &gbk)) {
        ShowMsg(GbkRefusedText(text), kCaption, mtInformation, mbOK, this);
        return;
    }
    if (!PassesBlackDict(text, QStringLiteral("文字内容包含非法字符【"), this))
        return;
    Text = text;
    accept();
}

bool ShowSetTxt(QString* text)
{
    TfrmSetTxt f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *text = f.Text;
    return true;
}

// --- picture size ------------------------------------------------------------------

TfrmImgSizeSet::TfrmImgSizeSet(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmImgSizeSet"));
    setWindowTitle(QStringLiteral("彩信图片大小"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("图像尺寸"), this);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("图像宽(像素)："), box), 0, 0);
    edtImgWidth = new QLineEdit(QString::number(ImgWidth), box);
    g->addWidget(edtImgWidth, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("图像高(像素)："), box), 1, 0);
    edtImgHeight = new QLineEdit(QString::number(ImgHeight), box);
    g->addWidget(edtImgHeight, 1, 1);
    CRboxImgStretch = new QCheckBox(QStringLiteral("按比例压缩"), box);
    CRboxImgStretch->setChecked(ImgStretch);
    g->addWidget(CRboxImgStretch, 2, 0, 1, 2);
    v->addWidget(box);
    v->addLayout(OkCancelRow(this, &btnOK, &btnCancel));
    for (QLineEdit* e : {edtImgWidth, edtImgHeight})
        e->setValidator(new QIntValidator(0, 99999, e));
    connect(btnOK, &QPushButton::clicked, this, guarded("TfrmImgSizeSet.btnOKClick", [this] { btnOKClick(); }));
}

void TfrmImgSizeSet::btnOKClick()
{
    bool okW = false;
    bool okH = false;
    const int w = edtImgWidth->text().trimmed().toInt(&okW);
    const int h = edtImgHeight->text().trimmed().toInt(&okH);
    if (!okW || !okH || w < 60 || w > 400 || h < 60 || h > 400) {
        ShowMsg(QStringLiteral("图片大小最好定义在60至400之间！"), kCaption, mtInformation, mbOK, this);
        return;
    }
    ImgWidth = w;
    ImgHeight = h;
    ImgStretch = CRboxImgStretch->isChecked();
    const QString ini = ConfigIniPath();
    IniWriteInteger(ini, QStringLiteral("MmsSet"), QStringLiteral("ImgWidth"), w);
    IniWriteInteger(ini, QStringLiteral("MmsSet"), QStringLiteral("ImgHeight"), h);
    IniWriteBool(ini, QStringLiteral("MmsSet"), QStringLiteral("ImgStretch"), ImgStretch);
    ShowMsg(QStringLiteral("图像大小的设置已修改，新制作的彩信图片将采用新的尺寸进行压缩！"), kCaption, mtInformation, mbOK,
            this);
    accept();
}

bool ShowImgSizeSet()
{
    TfrmImgSizeSet f;
    return ExecDialog(f) == QDialog::Accepted;
}

// --- preview -------------------------------------------------------------------------

namespace {
TMmsManifest manifestOf(const QString& text)
{
    QStringList lines;
    for (QString l : text.split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (!l.isEmpty())
            lines << l;
    }
    return TMmsManifest(lines);
}
} // namespace

TfrmMmsPreview::TfrmMmsPreview(const QString& manifest, const QString& folder, QWidget* parent)
    : Tfrm_Basic(parent), walker_(manifestOf(manifest), folder)
{
    setObjectName(QStringLiteral("frmMmsPreview"));
    const QString name = manifestOf(manifest).Value(QStringLiteral("MmsName"));
    setWindowTitle(QStringLiteral("彩信预览"));
    auto* v = new QVBoxLayout(this);
    imgFrame = new QLabel(this);
    imgFrame->setFixedSize(kBig);
    imgFrame->setAlignment(Qt::AlignCenter);
    imgFrame->setStyleSheet(QStringLiteral("background: white; border: 1px solid #7f9db9;"));
    v->addWidget(imgFrame, 0, Qt::AlignHCenter);
    mmoTxt = new QPlainTextEdit(this);
    mmoTxt->setReadOnly(true);
    mmoTxt->setFixedWidth(kBig.width());
    v->addWidget(mmoTxt, 1, Qt::AlignHCenter);
    resize(260, 380);
    tmrPreview = new QTimer(this);
    tmrPreview->setSingleShot(true);
    tmrPreview->setInterval(10);
    connect(tmrPreview, &QTimer::timeout, this, [this] { Guarded("TfrmMmsPreview.tmrPreviewTimer", [this] { tmrPreviewTimer(); }); });
    if (!name.isEmpty())
        setWindowTitle(name);
    tmrPreview->start();
}

TfrmMmsPreview::~TfrmMmsPreview() { tmrPreview->stop(); }

void TfrmMmsPreview::tmrPreviewTimer()
{
    tmrPreview->stop();
    const TPreviewFrame f = walker_.Next();
    if (f.Stop)
        return;
    if (!f.Restart) {
        ShowFramePicture(imgFrame, movie_, f.Picture);
        mmoTxt->setPlainText(f.Text);
    }
    tmrPreview->setInterval(f.IntervalMs);
    tmrPreview->start();
}

bool ShowMmsPreview(const QString& manifest, const QString& folder)
{
    TfrmMmsPreview f(manifest, folder);
    return ExecDialog(f) == QDialog::Accepted;
}

} // namespace Zimbrel
