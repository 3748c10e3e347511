/*
 * Builds and runs the MMS manager window. A left column of checkable buttons switches a stacked
 * widget between a send page, a records page supplied by a launcher, and a depot page of package
 * groups and files. The send page holds one MMS at a time in the working folder given by
 * TempPath(), described by manifest_. A single-shot timer walks that MMS's frames through walker_
 * to preview them, and StopPreview runs before anything replaces the folder or the manifest.
 * Editing, depot dialogs and preview are reached only through the function slots of
 * MmsManageLaunchers(), each checked before use. While a send runs, sending_ locks the page's
 * commands and refuses closing.
 */
#include "mmstool/ui/MmsManage.h"
#include "platform/FileModes.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsEditor.h"
#include "mmstool/MmsDepot.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsRecipients.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsState.h"
#include "mmstool/ui/InputTels.h"
#include "mmstool/ui/MmsChooseCustomer.h"
#include "mmstool/ui/MmsUi.h"
#include "platform/Gbk.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Zimbrel {

// Returns a function-local static, so every caller shares one set of launchers, made on first use.
// buildDepotPage reads the slots only once, when it sets the enabled states, so a slot filled
// after the window is built does not enable those buttons.
TMmsManageLaunchers& MmsManageLaunchers()
{
    static TMmsManageLaunchers l;
    return l;
}

namespace {
// Caption for every information and confirmation box here; error boxes use their own caption.
const QString kCaption = QStringLiteral("提示");
// Indexed by type id 0 to 4. The radio buttons get their ids from this order, and the send, select
// and edit logic treats 0 as slides, 1 and 2 as audio, 3 as text and 4 as pictures.
const QStringList kTypeNames = {QStringLiteral("多媒体幻灯片"), QStringLiteral("录音留言"), QStringLiteral("手机铃声"),
                                QStringLiteral("小说网文"), QStringLiteral("照片靓图")};
// Parallel to kTypeNames: RgMmsTypeClick puts entry [type] on the select button.
const QStringList kSelectCaptions = {QStringLiteral("选择多媒休文件"), QStringLiteral("选择录音文件"),
                                     QStringLiteral("选择铃声文件"), QStringLiteral("选择小说文件"),
                                     QStringLiteral("选择图片文件")};

// The picture of a type, drawn: a coloured tile with the type's first character.
QPixmap typePicture(int type)
{
    // Same order as kTypeNames. Both lookups clamp with qBound, so a type of 7 draws the fifth
    // colour with the first character of the fifth name, and -1 draws the first.
    static const QColor colours[] = {QColor(0x3b, 0x6d, 0xb3), QColor(0x8a, 0x5c, 0xb8), QColor(0xc8, 0x55, 0x3d),
                                     QColor(0x2f, 0x8f, 0x5b), QColor(0xd0, 0x8a, 0x2b)};
    QPixmap p(96, 96);
    p.fill(colours[qBound(0, type, 4)]);
    QPainter g(&p);
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setPixelSize(40);
    g.setFont(f);
    g.drawText(p.rect(), Qt::AlignCenter, kTypeNames[qBound(0, type, 4)].left(1));
    return p;
}

// Returns ShowMsg's answer. Callers go on only when it equals mrOk, so any other answer stops
// them.
int ask(const QString& text, QWidget* parent)
{
    return ShowMsg(text, kCaption, mtConfirmation, mbOKCancel, parent);
}

} // namespace

// Builds both pages, loads the depot tree, then starts on the send page with type 0 and an emptied
// working folder.
TfrmMmsManage::TfrmMmsManage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMmsManage"));
    setWindowTitle(QStringLiteral("彩信管理"));
    // The hint set has no maximise button; the window can only be minimised or closed from its
    // title bar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(900, 660);

    auto* outer = new QVBoxLayout(this);
    lblInfoDisplay = new QLabel(this);
    outer->addWidget(lblInfoDisplay);
    auto* h = new QHBoxLayout;
    outer->addLayout(h, 1);
    auto* left = new QVBoxLayout;
    auto* group = new QButtonGroup(this);
    auto leftButton = [&](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("leftButton"));
        b->setMinimumWidth(120);
        left->addWidget(b);
        return b;
    };
    btnMmsSend = leftButton(QStringLiteral("彩信发送"));
    btnSendRecord = leftButton(QStringLiteral("发送记录"));
    btnMmsDepot = leftButton(QStringLiteral("彩信仓库"));
    btnClose = leftButton(QStringLiteral("关闭"));
    left->addStretch();
    // Only the three page buttons join the exclusive group, so btnClose never shows as a checked
    // page.
    for (QPushButton* b : {btnMmsSend, btnSendRecord, btnMmsDepot}) {
        b->setCheckable(true);
        group->addButton(b);
    }
    h->addLayout(left);

    pages = new QStackedWidget(this);
    tsSend = buildSendPage();
    // Without a RecordsPage launcher, an empty widget still fills index 1, so the stack's indexes
    // stay in step with the buttons ShowPage checks.
    tsRecord = MmsManageLaunchers().RecordsPage ? MmsManageLaunchers().RecordsPage(pages) : new QWidget(pages);
    tsDepot = buildDepotPage();
    pages->addWidget(tsSend);
    pages->addWidget(tsRecord);
    pages->addWidget(tsDepot);
    h->addWidget(pages, 1);

    connect(btnMmsSend, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(btnSendRecord, &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(btnMmsDepot, &QPushButton::clicked, this, [this] { ShowPage(2); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });

    // Runs after buildDepotPage because it fills tvMMSManage. RgMmsTypeClick(0) then deletes the
    // working folder's contents and clears the manifest, so the window never opens on an MMS left
    // in that folder.
    LoadMmsDepotTree();
    RgMmsTypeClick(0);
    ShowPage(0);
    // Answers a busy database kept go in soon after it is free, while the window lives.
    KeepReplayingPendingSettles(
        this, [] { return MmsDM ? MmsDM->MainCon : QSqlDatabase(); }, [this] { return sending_; });
}

// Stops the timer and frees movie_ before the child widgets are destroyed.
TfrmMmsManage::~TfrmMmsManage() { StopPreview(); }

// Needs pages to exist already, since the page is parented to it. It creates the recipient model
// and the preview timer that the rest of the window uses.
QWidget* TfrmMmsManage::buildSendPage()
{
    auto* page = new QWidget(pages);
    auto* v = new QVBoxLayout(page);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(QStringLiteral("1、设置彩信标题："), page));
    edtMmsName = new QLineEdit(page);
    titleRow->addWidget(edtMmsName, 1);
    v->addLayout(titleRow);

    auto* typeBox = new QGroupBox(QStringLiteral("2、选择彩信类型：(注意：暂不支持音频内容)"), page);
    auto* tg = new QGridLayout(typeBox);
    RgMmsType = new QButtonGroup(this);
    for (int i = 0; i < kTypeNames.size(); ++i) {
        auto* r = new QRadioButton(kTypeNames[i], typeBox);
        RgMmsType->addButton(r, i);
        // Two columns: type i goes to row i/2, column i%2, so type 3 sits at row 1, column 1 and
        // type 4 alone at row 2, column 0.
        tg->addWidget(r, i / 2, i % 2);
    }
    RgMmsType->button(0)->setChecked(true);
    v->addWidget(typeBox);

    auto* resRow = new QHBoxLayout;
    resRow->addWidget(new QLabel(QStringLiteral("3、选择彩信资源："), page));
    edtSelectRes = new QLineEdit(page);
    edtSelectRes->setReadOnly(true);
    resRow->addWidget(edtSelectRes, 1);
    btnSelectRes = new QPushButton(kSelectCaptions[0], page);
    btnEditMms = new QPushButton(QStringLiteral("新建/编辑幻灯片彩信"), page);
    btnEditRadio = new QPushButton(QStringLiteral("录制语音"), page);
    btnEditRadio->setEnabled(false);
    resRow->addWidget(btnSelectRes);
    resRow->addWidget(btnEditMms);
    resRow->addWidget(btnEditRadio);
    v->addLayout(resRow);

    auto* mid = new QHBoxLayout;
    auto* preview = new QVBoxLayout;
    auto* pics = new QHBoxLayout;
    imgDisplay = new QLabel(page);
    imgDisplay->setFixedSize(220, 180);
    imgDisplay->setAlignment(Qt::AlignCenter);
    imgDisplay->setStyleSheet(QStringLiteral("background: white; border: 1px solid #7f9db9;"));
    imgDisplay1 = new QLabel(page);
    imgDisplay1->setFixedSize(96, 96);
    pics->addWidget(imgDisplay);
    pics->addWidget(imgDisplay1);
    preview->addLayout(pics);
    mmoDisplay = new QPlainTextEdit(page);
    mmoDisplay->setReadOnly(true);
    mmoDisplay->setMaximumHeight(90);
    preview->addWidget(mmoDisplay);
    lblMmsInfoDisplay = new QLabel(page);
    preview->addWidget(lblMmsInfoDisplay);
    mid->addLayout(preview);

    auto* rec = new QVBoxLayout;
    bsSkinStdLabel4 = new QLabel(page);
    rec->addWidget(bsSkinStdLabel4);
    auto* recRow = new QHBoxLayout;
    lstTelLst = new QListView(page);
    // Parented to the window rather than the page. It holds the recipient numbers, and Recipients
    // and SetRecipients read and replace it whole.
    tels_ = new QStringListModel(this);
    lstTelLst->setModel(tels_);
    lstTelLst->setUniformItemSizes(true);
    // Numbers cannot be edited in place; the list changes only through the commands beside it.
    lstTelLst->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recRow->addWidget(lstTelLst, 1);
    auto* recButtons = new QVBoxLayout;
    btnAddTel = new QToolButton(page);
    btnAddTel->setText(QStringLiteral("添加"));
    btnAddTel->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(btnAddTel);
    mniInputTels = addMenu->addAction(QStringLiteral("多号码输入"));
    mniTelFormTxt = addMenu->addAction(QStringLiteral("txt文本导入"));
    mniTelFromCustomer = addMenu->addAction(QStringLiteral("通讯录导入"));
    btnAddTel->setMenu(addMenu);
    btnSiftTel = new QPushButton(QStringLiteral("过滤"), page);
    btnDelTel = new QPushButton(QStringLiteral("删除"), page);
    btnClearTel = new QPushButton(QStringLiteral("清空"), page);
    recButtons->addWidget(btnAddTel);
    recButtons->addWidget(btnSiftTel);
    recButtons->addWidget(btnDelTel);
    recButtons->addWidget(btnClearTel);
    recButtons->addStretch();
    recRow->addLayout(recButtons);
    rec->addLayout(recRow, 1);
    mid->addLayout(rec, 1);
    v->addLayout(mid, 1);

    auto* sendRow = new QHBoxLayout;
    sendRow->addStretch();
    btnSendMms = new QPushButton(QStringLiteral("发送"), page);
    sendRow->addWidget(btnSendMms);
    v->addLayout(sendRow);

    auto* status = new QHBoxLayout;
    pnlDisplay = new QLabel(page);
    GaugeDisplay = new QProgressBar(page);
    GaugeDisplay->setValue(0);
    status->addWidget(pnlDisplay, 1);
    status->addWidget(GaugeDisplay, 1);
    v->addLayout(status);
    // A record's edit kept waiting by a busy database is told on this line too.
    SetUserWriteStatusLabel(pnlDisplay);

    // Single shot: each tick stops the timer and restarts it with the current frame's own
    // interval. The first 10 ms interval makes the first frame appear almost at once.
    tmrPreview = new QTimer(this);
    tmrPreview->setSingleShot(true);
    tmrPreview->setInterval(10);
    connect(tmrPreview, &QTimer::timeout, this, [this] { tmrPreviewTimer(); });

    // Turns a parameterless member command into a slot that runs it inside Guarded under the given
    // name. One helper serves every such command through the captured member pointer.
    auto guard = [this](const char* where, void (TfrmMmsManage::*f)()) {
        return [this, where, f] { Guarded(where, [this, f] { (this->*f)(); }); };
    };
    connect(RgMmsType, &QButtonGroup::idClicked, this,
            [this](int id) { Guarded("TfrmMmsManage.RgMmsTypeClick", [this, id] { RgMmsTypeClick(id); }); });
    connect(btnSelectRes, &QPushButton::clicked, this, guard("TfrmMmsManage.btnSelectResClick", &TfrmMmsManage::btnSelectResClick));
    connect(btnEditMms, &QPushButton::clicked, this, guard("TfrmMmsManage.btnEditMmsClick", &TfrmMmsManage::btnEditMmsClick));
    // Calls the recording launcher directly, outside Guarded, and only when the slot is set.
    connect(btnEditRadio, &QPushButton::clicked, this, [] {
        if (MmsManageLaunchers().ShowEditRadio)
            MmsManageLaunchers().ShowEditRadio();
    });
    connect(mniInputTels, &QAction::triggered, this, guard("TfrmMmsManage.mniInputTelsClick", &TfrmMmsManage::mniInputTelsClick));
    connect(mniTelFormTxt, &QAction::triggered, this, guard("TfrmMmsManage.mniTelFormTxtClick", &TfrmMmsManage::mniTelFormTxtClick));
    connect(mniTelFromCustomer, &QAction::triggered, this,
            guard("TfrmMmsManage.mniTelFromCustomerClick", &TfrmMmsManage::mniTelFromCustomerClick));
    connect(btnSiftTel, &QPushButton::clicked, this, guard("TfrmMmsManage.btnSiftTelClick", &TfrmMmsManage::btnSiftTelClick));
    connect(btnDelTel, &QPushButton::clicked, this, guard("TfrmMmsManage.btnDelTelClick", &TfrmMmsManage::btnDelTelClick));
    connect(btnClearTel, &QPushButton::clicked, this, guard("TfrmMmsManage.btnClearTelClick", &TfrmMmsManage::btnClearTelClick));
    connect(btnSendMms, &QPushButton::clicked, this, guard("TfrmMmsManage.btnSendMmsClick", &TfrmMmsManage::btnSendMmsClick));
    // Any change of the resource path, including the clear on a type change, refreshes the size
    // label.
    connect(edtSelectRes, &QLineEdit::textChanged, this, [this] { UpdateSize(); });
    // setStringList resets the model and removeRow removes rows, so these two signals keep the
    // count label current after SetRecipients and btnDelTelClick without explicit calls.
    connect(tels_, &QAbstractItemModel::modelReset, this, [this] { UpdateTelCount(); });
    connect(tels_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateTelCount(); });
    // Sets both labels once so they show values before the first change arrives.
    UpdateTelCount();
    UpdateSize();
    return page;
}

QWidget* TfrmMmsManage::buildDepotPage()
{
    auto* page = new QWidget(pages);
    auto* v = new QVBoxLayout(page);
    auto* h = new QHBoxLayout;
    tvMMSManage = new QTreeWidget(page);
    tvMMSManage->setHeaderHidden(true);
    fvMMSLst = new QListWidget(page);
    // Packages are listed in name order whatever order ListPackages returns them in.
    fvMMSLst->setSortingEnabled(true);
    // The right-click menu is exactly the actions menuItem adds to the list.
    fvMMSLst->setContextMenuPolicy(Qt::ActionsContextMenu);
    h->addWidget(tvMMSManage, 1);
    h->addWidget(fvMMSLst, 2);
    v->addLayout(h, 1);
    auto* buttons = new QHBoxLayout;
    btnAddGroup = new QPushButton(QStringLiteral("添加分组"), page);
    btnDelGroup = new QPushButton(QStringLiteral("删除分组"), page);
    btnImportMms = new QPushButton(QStringLiteral("导入"), page);
    btnExportMms = new QPushButton(QStringLiteral("导出"), page);
    btnNewMms = new QPushButton(QStringLiteral("新建"), page);
    btnEditDepotMms = new QPushButton(QStringLiteral("编辑"), page);
    btnDelMms = new QPushButton(QStringLiteral("删除"), page);
    for (QPushButton* b : {btnAddGroup, btnDelGroup, btnImportMms, btnExportMms, btnNewMms, btnEditDepotMms, btnDelMms})
        buttons->addWidget(b);
    buttons->addStretch();
    v->addLayout(buttons);

    // Each context action clicks its twin button, so both go through the same guard and checks.
    // The action copies the button's enabled state once, when it is made, and does not follow
    // later changes.
    auto menuItem = [this](const QString& caption, QPushButton* twin) {
        auto* a = new QAction(caption, fvMMSLst);
        fvMMSLst->addAction(a);
        if (twin) {
            connect(a, &QAction::triggered, twin, &QPushButton::click);
            a->setEnabled(twin->isEnabled());
        }
        return a;
    };
    auto guard = [this](const char* where, void (TfrmMmsManage::*f)()) {
        return [this, where, f] { Guarded(where, [this, f] { (this->*f)(); }); };
    };
    // The tree is reloaded only when the group dialog reports true.
    connect(btnAddGroup, &QPushButton::clicked, this, [this] {
        if (MmsManageLaunchers().ShowMmsGroup && MmsManageLaunchers().ShowMmsGroup())
            LoadMmsDepotTree();
    });
    connect(btnDelGroup, &QPushButton::clicked, this, guard("TfrmMmsManage.btnDelGroupClick", &TfrmMmsManage::btnDelGroupClick));
    connect(btnImportMms, &QPushButton::clicked, this, guard("TfrmMmsManage.btnImportMmsClick", &TfrmMmsManage::btnImportMmsClick));
    connect(btnExportMms, &QPushButton::clicked, this, guard("TfrmMmsManage.btnExportMmsClick", &TfrmMmsManage::btnExportMmsClick));
    connect(btnDelMms, &QPushButton::clicked, this, guard("TfrmMmsManage.btnDelMmsClick", &TfrmMmsManage::btnDelMmsClick));
    connect(btnNewMms, &QPushButton::clicked, this,
            [this] { Guarded("TfrmMmsManage.btnNewMmsClick", [this] { EditDepotPackage(QString()); }); });
    // Does nothing when no package is selected.
    connect(btnEditDepotMms, &QPushButton::clicked, this, [this] {
        Guarded("TfrmMmsManage.btnEditDepotMmsClick", [this] {
            if (!SelectedPackage().isEmpty())
                EditDepotPackage(SelectedPackage());
        });
    });
    connect(fvMMSLst, &QListWidget::itemDoubleClicked, this, [this] {
        Guarded("TfrmMmsManage.fvMMSLstDblClick", [this] { PreviewDepotPackage(SelectedPackage()); });
    });
    // Also fires when LoadMmsDepotTree sets the root current, so the list follows every group
    // change.
    connect(tvMMSManage, &QTreeWidget::currentItemChanged, this, [this] { RefreshPackageList(); });

    // These states must be set before the menuItem calls below, which copy them into the actions.
    btnAddGroup->setEnabled(bool(MmsManageLaunchers().ShowMmsGroup));
    btnNewMms->setEnabled(bool(MmsManageLaunchers().ShowMmsEdit));
    btnEditDepotMms->setEnabled(bool(MmsManageLaunchers().ShowMmsEdit));
    menuItem(QStringLiteral("导入彩信"), btnImportMms);
    menuItem(QStringLiteral("导出彩信"), btnExportMms);
    menuItem(QStringLiteral("添加彩信"), btnNewMms);
    menuItem(QStringLiteral("编辑彩信"), btnEditDepotMms);
    menuItem(QStringLiteral("删除彩信"), btnDelMms);
    // Has no twin, so it is always enabled; mniSendSelMmsClick checks the selection itself.
    mniSendSelMms = menuItem(QStringLiteral("发送选中彩信"), nullptr);
    connect(mniSendSelMms, &QAction::triggered, this, guard("TfrmMmsManage.mniSendSelMmsClick", &TfrmMmsManage::mniSendSelMmsClick));
    return page;
}

// index is 0 for sending, 1 for records and 2 for the depot, and must stay in that range because b
// has three entries. Checking the button keeps the group in step when code changes the page, as
// mniSendSelMmsClick does.
void TfrmMmsManage::ShowPage(int index)
{
    pages->setCurrentIndex(index);
    QPushButton* b[] = {btnMmsSend, btnSendRecord, btnMmsDepot};
    b[index]->setChecked(true);
}

// The account is fetched only on the first show. Showing the window again after hiding it does not
// query the balance again.
void TfrmMmsManage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!shownOnce_) {
        shownOnce_ = true;
        Guarded("TfrmMmsManage.FormShow", [this] { RefreshAccountInfo(); });
    }
}

// Without a logged-in user, shows a login prompt and stops. Otherwise it queries the balance and
// stores it in LoginState. A reply code other than 1 leaves the label as it was.
void TfrmMmsManage::RefreshAccountInfo()
{
    THourglass busy;
    if (LoginState().CurrentUser.isEmpty()) {
        lblInfoDisplay->setText(QStringLiteral("请登录Vemra，在Vemra工具栏打开彩信！"));
        return;
    }
    TSms_API* api = MmsDM ? MmsDM->Api() : nullptr;
    if (!api)
        return;
    try {
        TQryBalance_Re re;
        api->QryBalance(re);
        if (re.replyCode != 1)
            return;
        LoginState().Balance = re.balance;
        // The MmsPrice > 0 test avoids dividing by zero. With no price the balance is stored but
        // the label is not rewritten.
        if (MmsPrice > 0)
            lblInfoDisplay->setText(QStringLiteral("账号：%1   剩余点数：%2点   可发彩信 %3条。")
                                        .arg(LoginState().CurrentUser)
                                        .arg(LoginState().Balance)
                                        .arg(LoginState().Balance / MmsPrice));
    } catch (const std::exception& e) {
        // Exceptions are only logged; the label keeps its previous text.
        DebugOut(QString::fromUtf8(e.what()));
    }
}

// --- type, resource, preview ---------------------------------------------------

void TfrmMmsManage::RgMmsTypeClick(int type)
{
    // Ignored during a send. The radios are disabled then too, but code such as LoadPackageForSend
    // calls this directly.
    if (sending_)
        return;
    // Stopped before the folder is deleted, since movie_ may be playing a picture from it.
    StopPreview();
    imgDisplay->clear();
    mmoDisplay->clear();
    imgDisplay1->setPixmap(typePicture(type));
    imgDisplay1->show();
    // What "发送" sends is what the page shows: a new type starts from nothing.
    DeleteDirTree(TempPath());
    manifest_ = TMmsManifest();
    edtSelectRes->clear();
    edtMmsName->clear();
    // A call from code, such as the constructor or LoadPackageForSend, must check the matching
    // radio; a click has already checked it.
    if (RgMmsType->checkedId() != type)
        RgMmsType->button(type)->setChecked(true);
    btnSelectRes->setText(kSelectCaptions[type]);
    // Only slides offer the editor, and only recordings show the recording button.
    btnEditMms->setVisible(type == 0);
    btnEditRadio->setVisible(type == 1);
    UpdateCommands();
    UpdateSize();
}

// Selecting a slide package needs the ShowSelectMmsRes launcher; the other types use a plain file
// dialog, so their select button only depends on sending_.
void TfrmMmsManage::UpdateCommands()
{
    const int type = RgMmsType->checkedId();
    btnEditMms->setEnabled(!sending_ && bool(MmsManageLaunchers().ShowMmsEdit));
    btnSelectRes->setEnabled(!sending_ && (type != 0 || bool(MmsManageLaunchers().ShowSelectMmsRes)));
    btnEditRadio->setEnabled(false);
}

void TfrmMmsManage::btnSelectResClick()
{
    if (sending_)
        return;
    const int type = RgMmsType->checkedId();
    if (type == 0) {
        QString package;
        if (MmsManageLaunchers().ShowSelectMmsRes && MmsManageLaunchers().ShowSelectMmsRes(&package))
            LoadPackage(package);
        return;
    }
    // Both audio types stop here with a message, before any dialog opens.
    if (type == 1 || type == 2) {
        ShowMsg(QStringLiteral("暂不支持彩信音频内容！"), kCaption, mtInformation, mbOK, this);
        return;
    }
    // The title is checked before the file dialog; a TRefusal tests true when it refuses.
    if (const TRefusal r = TitleRefusal(edtMmsName->text().trimmed())) {
        ShowMsg(r.Text, kCaption, r.Type, mbOK, this);
        return;
    }
    edtSelectRes->clear();
    const QString file = type == 3
                             ? ShowOpenDialog(this, QStringLiteral("打开txt文件"), QStringLiteral("*.txt|*.txt"))
                             : ShowOpenDialog(this, QStringLiteral("打开图像文件"),
                                              QStringLiteral("图像文件(jpg,gif)|*.jpg;*.gif"));
    if (file.isEmpty())
        return;
    // Looked at before the working folder is touched, by the send's own rules.
    QByteArray text;
    // For text the checked bytes come back in text and are what gets written below, in place of
    // the chosen file.
    if (const TRefusal r =
            CheckSingleResource(type == 3 ? TResourceKind::Text : TResourceKind::Picture, file, MmsSize, &text)) {
        ShowMsg(r.Text, kCaption, r.Type, mbOK, this);
        return;
    }
    StopPreview();
    DeleteDirTree(TempPath());
    MakeFolders(TempPath());
    // The copy is always named "1." plus the original suffix, so picking a.gif gives TempPath() +
    // "1.gif".
    const QString target = TempPath() + QStringLiteral("1.") + QFileInfo(file).suffix();
    bool copied = false;
    QString error;
    // A picture is copied with a byte limit of MmsSize times 1024, so MmsSize 50 allows 51200
    // bytes. The qint64 cast keeps the product from overflowing int.
    if (type == 3)
        copied = WriteFileWhole(target, text);
    else
        copied = CopyFileOver(file, target, qint64(MmsSize) * 1024, &error);
    if (!copied) {
        // A failed copy with an empty error stops without a message.
        if (!error.isEmpty())
            ShowMsg(error, kCaption, mtInformation, mbOK, this);
        return;
    }
    // Writes the manifest into the working folder. It is then read back into manifest_, so the
    // preview and the sent package use the same description.
    BuildSingleResourceMms(target, edtMmsName->text().trimmed());
    manifest_ = TMmsManifest::Load(TempPath() + ManifestFileName);
    edtSelectRes->setText(target);
    StartPreview();
}

void TfrmMmsManage::btnEditMmsClick()
{
    if (sending_ || !MmsManageLaunchers().ShowMmsEdit)
        return;
    // The editor gets the path only when it names an existing file; otherwise it starts a new MMS.
    const QString path = QFileInfo(edtSelectRes->text()).isFile() ? edtSelectRes->text() : QString();
    QString package;
    // The editor works in Temp: what the page shows waits aside, and comes back
    // unless the editor hands over a package.
    StopPreview();
    // Only a non-empty package from an accepted editor replaces the page. Restore puts the page's
    // own folder back before the preview starts again from manifest_.
    TWorkingFolderStash page;
    if (MmsManageLaunchers().ShowMmsEdit(path, &package) && !package.isEmpty()) {
        page.Drop();
        LoadPackage(package);
        return;
    }
    page.Restore();
    ResumePreview();
}

// The editor's package is ignored here. The stash lives only while the editor runs, and its block
// ends before the preview resumes. The list is refreshed because the editor may have saved into
// the depot.
void TfrmMmsManage::EditDepotPackage(const QString& path)
{
    if (!MmsManageLaunchers().ShowMmsEdit)
        return;
    StopPreview();
    {
        TWorkingFolderStash page;
        QString package;
        MmsManageLaunchers().ShowMmsEdit(path, &package);
    }
    ResumePreview();
    RefreshPackageList();
}

void TfrmMmsManage::PreviewDepotPackage(const QString& path) { PreviewPackageApart(path); }

// Unzips into a QTemporaryDir, so the working folder is never touched, and the scratch folder is
// removed when this function returns. The manifest file is found without regard to case. A package
// without one still opens the preview with an empty manifest and returns true. Returns false when
// there is no launcher, no package, no scratch folder, or the unzip fails.
bool PreviewPackageApart(const QString& package)
{
    if (!MmsManageLaunchers().ShowMmsPreview || package.isEmpty())
        return false;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString folder = scratch.path() + QLatin1Char('/');
    if (!UnzipFile(package, folder))
        return false;
    const QString ini = FindFileNoCase(folder, ManifestFileName);
    const TMmsManifest m = ini.isEmpty() ? TMmsManifest() : TMmsManifest::Load(ini);
    // The manifest's lines are handed over joined by CRLF pairs.
    MmsManageLaunchers().ShowMmsPreview(m.Lines().join(QStringLiteral("\r\n")), folder);
    return true;
}

// Unpacks into the working folder while the page's folder is stashed. On success the stash is
// dropped; on failure it is restored and a message shown. The title field is filled from the
// manifest's MmsName value.
bool TfrmMmsManage::LoadPackage(const QString& package)
{
    bool ok = false;
    QStringList lines;
    {
        TWorkingFolderStash page;
        lines = UnpackMms(package, &ok);
        if (ok)
            page.Drop();
        else
            page.Restore();
    }
    if (!ok) {
        ShowMsg(OpenMmsFailedText, kCaption, mtInformation, mbOK, this);
        return false;
    }
    StopPreview();
    manifest_ = TMmsManifest(lines);
    edtSelectRes->setText(package);
    edtMmsName->setText(manifest_.Value(QStringLiteral("MmsName")));
    StartPreview();
    UpdateSize();
    return true;
}

// A new walker starts from the manifest's first frame over the working folder; the first tick
// comes after 10 ms.
void TfrmMmsManage::StartPreview()
{
    walker_ = TFrameWalker(manifest_, TempPath());
    tmrPreview->setInterval(10);
    tmrPreview->start();
}

// tmrPreview is null until buildSendPage has run. The movie is detached from the label before it
// is deleted, so the label never keeps a freed movie.
void TfrmMmsManage::StopPreview()
{
    if (tmrPreview)
        tmrPreview->stop();
    if (movie_) {
        imgDisplay->setMovie(nullptr);
        delete movie_;
        movie_ = nullptr;
    }
}

// An empty manifest means the page has no MMS, so nothing restarts.
void TfrmMmsManage::ResumePreview()
{
    if (!manifest_.IsEmpty())
        StartPreview();
}

// A Stop frame leaves the timer stopped. A Restart frame changes nothing on screen and only waits
// IntervalMs. Other frames hide the type tile and show the frame's picture and text.
void TfrmMmsManage::tmrPreviewTimer()
{
    tmrPreview->stop();
    const TPreviewFrame f = walker_.Next();
    if (f.Stop)
        return;
    if (!f.Restart) {
        imgDisplay1->hide();
        ShowFramePicture(imgDisplay, movie_, f.Picture);
        mmoDisplay->setPlainText(f.Text);
    }
    tmrPreview->setInterval(f.IntervalMs);
    tmrPreview->start();
}

// GetMmsSize is shown in K.
void TfrmMmsManage::UpdateSize()
{
    lblMmsInfoDisplay->setText(QStringLiteral("彩信大小：%1K").arg(GetMmsSize()));
}

// --- recipients ------------------------------------------------------------------

QStringList TfrmMmsManage::Recipients() const { return tels_->stringList(); }

void TfrmMmsManage::SetRecipients(const QStringList& numbers) { tels_->setStringList(numbers); }

// The folder's digest is taken when the origin is set. A send later compares it with the folder,
// so only an unchanged package counts as the same MMS. An empty sign clears both.
void TfrmMmsManage::SetResendOrigin(const QString& sign)
{
    resendOrigin_ = sign;
    resendDigest_ = sign.isEmpty() ? QByteArray() : FolderDigest(TempPath());
}

void TfrmMmsManage::UpdateTelCount() { bsSkinStdLabel4->setText(TelCountLabel(int(tels_->rowCount()))); }

// Replaces the whole list with the dialog's numbers; it does not append.
void TfrmMmsManage::mniInputTelsClick()
{
    if (sending_)
        return;
    QStringList numbers;
    if (ShowInputTels(&numbers))
        SetRecipients(numbers);
}

// The import replaces the list. On failure the error is logged and shown and the list is kept.
void TfrmMmsManage::mniTelFormTxtClick()
{
    if (sending_)
        return;
    const QString file = ShowOpenDialog(this, QString(), QStringLiteral("文本文件（*.txt）|*.txt"));
    if (file.isEmpty())
        return;
    QStringList numbers;
    QString error;
    bool read = false;
    {
        THourglass busy;
        read = ImportTelsFromText(file, numbers, &error);
    }
    if (!read) {
        DebugOut(QStringLiteral("Insert into txt tel error"));
        ShowMsg(error, kCaption, mtInformation, mbOK, this);
        return;
    }
    SetRecipients(numbers);
    ShowMsg(ImportOkText, kCaption, mtInformation, mbOK, this);
}

// The picker returns comma-separated numbers; "a,,b" gives two entries. The list is then filtered
// exactly as the filter button does.
void TfrmMmsManage::mniTelFromCustomerClick()
{
    if (sending_)
        return;
    QString numbers;
    if (!ShowMmsChooseCustomer(&numbers))
        return;
    SetRecipients(numbers.split(QLatin1Char(','), Qt::SkipEmptyParts));
    btnSiftTelClick();
}

// The status line shows the sifting text only while the filter runs.
void TfrmMmsManage::btnSiftTelClick()
{
    if (sending_)
        return;
    pnlDisplay->setText(SiftingText);
    {
        THourglass busy;
        SetRecipients(SiftTelList(Recipients()));
    }
    pnlDisplay->clear();
}

// Removes the selected row, or the first row when nothing is selected: with three numbers and no
// selection, the first goes.
void TfrmMmsManage::btnDelTelClick()
{
    if (sending_ || tels_->rowCount() == 0)
        return;
    const QModelIndex cur = lstTelLst->currentIndex();
    const bool selected = cur.isValid() && lstTelLst->selectionModel()->isSelected(cur);
    tels_->removeRow(selected ? cur.row() : 0);
}

void TfrmMmsManage::btnClearTelClick()
{
    if (!sending_)
        SetRecipients({});
}

// --- send ------------------------------------------------------------------------

void TfrmMmsManage::SetSending(bool on)
{
    // Locks the send button, the recipient commands, closing, the title field, the whole depot
    // page and every type radio. UpdateCommands then disables the select and edit buttons. The
    // page buttons are left usable.
    sending_ = on;
    for (QWidget* w : {static_cast<QWidget*>(btnSendMms), static_cast<QWidget*>(btnAddTel),
                       static_cast<QWidget*>(btnSiftTel), static_cast<QWidget*>(btnDelTel),
                       static_cast<QWidget*>(btnClearTel), static_cast<QWidget*>(btnClose),
                       static_cast<QWidget*>(edtMmsName), static_cast<QWidget*>(tsDepot)})
        w->setEnabled(!on);
    for (QAbstractButton* b : RgMmsType->buttons())
        b->setEnabled(!on);
    UpdateCommands();
}

void TfrmMmsManage::btnSendMmsClick()
{
    if (sending_ || !MmsDM || !MmsDM->Api())
        return;
    // An empty refusal lets the send go on; any text is shown and nothing is locked.
    const QString refusal = CheckBeforeSend(int(tels_->rowCount()), TempPath(), MmsSize);
    if (!refusal.isEmpty()) {
        ShowMsg(refusal, kCaption, mtInformation, mbOK, this);
        return;
    }
    SetSending(true);
    // Unlocks the window on every way out of this method, including an exception thrown through
    // it.
    struct TDone {
        TfrmMmsManage* w;
        ~TDone() { w->SetSending(false); }
    } done{this};
    THourglass busy;
    StopPreview();
    // The window keeps painting through the upload and every gateway call; "发送"
    // and closing stay refused, so one send runs at a time.
    QElapsedTimer pumpClock;
    pumpClock.start();
    // Lets the send loop handle events at most once every 40 ms, so painting goes on without
    // slowing each step.
    auto pump = [&pumpClock] {
        if (pumpClock.elapsed() >= 40) {
            QCoreApplication::processEvents();
            pumpClock.restart();
        }
    };
    // Handles events during each gateway wait of the API as well.
    TSmsApiPump apiPump(MmsDM->Api(), [] { QCoreApplication::processEvents(); });
    // Read before the upload touches the folder: a changed package is another MMS.
    const bool asLoaded = !resendOrigin_.isEmpty() && !resendDigest_.isEmpty() &&
                          FolderDigest(TempPath()) == resendDigest_;
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList numbers = Recipients();
    // One gauge step per recipient; Progress sets the position the sender reports.
    GaugeDisplay->setRange(0, int(numbers.size()));
    TMmsSendHooks hooks;
    hooks.Pump = pump;
    hooks.Progress = [this](int pos, int) { GaugeDisplay->setValue(pos); };
    QString shown; // the status before the database made the send wait
    // The first non-empty status saves the line's current text, and an empty status puts it back.
    // With "X" shown, "waiting" then "" shows "waiting" and then "X", and leaves shown null for
    // the next wait.
    hooks.Status = [this, &shown](const QString& text) {
        if (!text.isEmpty() && shown.isNull())
            shown = pnlDisplay->text();
        pnlDisplay->setText(text.isEmpty() ? shown : text);
        if (text.isEmpty())
            shown = QString();
        QCoreApplication::processEvents();
    };
    TMmsSender sender(*MmsDM->Api(), MmsDM->MainCon, hooks);
    // A 14-digit timestamp of now, shared by the sender and the window's BatchNum.
    sender.BatchNum = BatchNum = now.toString(QStringLiteral("yyyyMMddHHmmss"));
    // Only an unchanged package loaded for a resend hands its origin to the sender.
    if (asLoaded)
        sender.TakeOver = QStringList{resendOrigin_};
    // The rows are stored before the upload: a kill from then on leaves them in the outbox.
    const TMmsSendSummary sum = sender.Send(numbers, now, [this, now](QString* content) {
        // A failed upload returns false to the sender. On success content holds the SMIL, which is
        // logged.
        if (!UploadMmsPackage(*MmsDM->Api(), TempPath(), LoginState().CurrentUser, now, content))
            return false;
        pnlDisplay->setText(UploadOkText);
        DebugOut(QStringLiteral("SMIL:") + *content);
        return true;
    });
    // Covers three cases: nothing stored, every number blocked, or no upload with nothing left
    // unsent.
    if (!sum.Stored || sum.AllBlocked() || (!sum.Uploaded && sum.Unsent == 0)) {
        // Nothing went out and nothing is kept: the page keeps its package and its recipients.
        ShowMsg(sum.Text(), kCaption, sum.Stored ? mtInformation : mtWarning, mbOK, this);
        GaugeDisplay->setValue(0);
        pnlDisplay->clear();
        StartPreview();
        return;
    }
    // Something went out or was kept, so a later send no longer counts as this resend.
    SetResendOrigin(QString());
    if (sum.Uploaded)
        GaugeDisplay->setValue(int(numbers.size()));
    // Any unknown, unsent or unsaved number, or a missing upload, turns the summary into a
    // warning.
    const bool warn = sum.Unknown > 0 || sum.Unsent > 0 || sum.Unsaved > 0 || !sum.Uploaded;
    ShowMsg(sum.Text(), kCaption, warn ? mtWarning : mtInformation, mbOK, this);
    RefreshAccountInfo();
    GaugeDisplay->setValue(0);
    pnlDisplay->clear();
    // The numbers are kept in the records now (the outbox holds those not sent).
    SetRecipients({});
    StartPreview();
}

// Escape without modifiers is always accepted, so it never reaches the parent. It closes the
// window only when no send runs.
void TfrmMmsManage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        if (!sending_)
            close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// StopPreview runs before the base handler, so no timer or movie outlives the accepted close.
void TfrmMmsManage::closeEvent(QCloseEvent* e)
{
    // A send in progress holds the window: its packets must all be logged and sent.
    if (sending_) {
        e->ignore();
        return;
    }
    StopPreview();
    QWidget::closeEvent(e);
}

// --- depot -----------------------------------------------------------------------

void TfrmMmsManage::LoadMmsDepotTree()
{
    // Creates the depot folder first, so a first run lists an empty depot. The root item stores an
    // empty group. Each child stores its path relative to the depot, built recursively, such as
    // "A/B" for B inside A.
    MakeFolders(MmsDepotPath());
    tvMMSManage->clear();
    auto* root = new QTreeWidgetItem(tvMMSManage, {QStringLiteral("彩信仓库")});
    root->setData(0, Qt::UserRole, QString());
    std::function<void(QTreeWidgetItem*, const QString&)> add = [&](QTreeWidgetItem* parent, const QString& rel) {
        for (const QString& d : ListSubDirs(MmsDepotPath() + rel)) {
            auto* item = new QTreeWidgetItem(parent, {d});
            const QString sub = rel.isEmpty() ? d : rel + QLatin1Char('/') + d;
            item->setData(0, Qt::UserRole, sub);
            add(item, sub);
        }
    };
    add(root, QString());
    root->setExpanded(true);
    tvMMSManage->setCurrentItem(root);
    RefreshPackageList();
}

// Both the root and having no current item give an empty group, which the delete and import
// commands refuse.
QString TfrmMmsManage::SelectedGroup() const
{
    QTreeWidgetItem* cur = tvMMSManage->currentItem();
    return cur ? cur->data(0, Qt::UserRole).toString() : QString();
}

// The current item counts only while it is also selected. Its full path is kept in UserRole.
QString TfrmMmsManage::SelectedPackage() const
{
    QListWidgetItem* cur = fvMMSLst->currentItem();
    if (!cur || !cur->isSelected())
        return QString();
    return cur->data(Qt::UserRole).toString();
}

// The root's empty group lists the packages directly in the depot folder.
void TfrmMmsManage::RefreshPackageList()
{
    fvMMSLst->clear();
    const QString group = SelectedGroup();
    for (const QString& f : ListPackages(MmsDepotPath() + group)) {
        auto* item = new QListWidgetItem(QFileInfo(f).fileName(), fvMMSLst);
        item->setData(Qt::UserRole, f);
    }
}

void TfrmMmsManage::btnDelGroupClick()
{
    const QString group = SelectedGroup();
    if (group.isEmpty())
        return;
    // The root cannot reach this point, since its empty group returns above, so the depot itself
    // is never deleted.
    const QString name = tvMMSManage->currentItem()->text(0);
    if (ask(QStringLiteral("删除分组将删除分组下所有彩信模板，") + QLatin1Char('\n') + QStringLiteral("是否确定删除分组【") +
                name + QStringLiteral("】？"),
            this) != mrOk)
        return;
    DeleteDirTree(MmsDepotPath() + group);
    // The folder still existing after the delete is the only failure sign; the tree is reloaded
    // either way.
    if (QFileInfo::exists(MmsDepotPath() + group))
        ShowMsg(QStringLiteral("无法删除分组【") + name + QStringLiteral("】"), QStringLiteral("错误"), mtError, mbOK, this);
    LoadMmsDepotTree();
}

// Needs a group other than the root. The file keeps its name inside the group, and an existing
// package of that name is overwritten only after the user confirms.
void TfrmMmsManage::btnImportMmsClick()
{
    const QString group = SelectedGroup();
    if (group.isEmpty()) {
        ShowMsg(QStringLiteral("请选择彩信分组！"), kCaption, mtInformation, mbOK, this);
        return;
    }
    const QString file = ShowOpenDialog(this, QStringLiteral("导入彩信"), QStringLiteral("彩信文件(Tms)|*.Tms"));
    if (file.isEmpty())
        return;
    const QString target = MmsDepotPath() + group + QLatin1Char('/') + QFileInfo(file).fileName();
    if (QFileInfo::exists(target) && ask(QStringLiteral("彩信文件同名，是否覆盖原有彩信？"), this) != mrOk)
        return;
    QString error;
    // No package is bigger than kPackageFileBytes: a bigger file is refused before anything is written.
    if (!CopyFileOver(file, target, kPackageFileBytes, &error))
        ShowMsg(error, QStringLiteral("错误"), mtError, mbOK, this);
    RefreshPackageList();
}

void TfrmMmsManage::btnExportMmsClick()
{
    const QString package = SelectedPackage();
    if (package.isEmpty()) {
        ShowMsg(QStringLiteral("请选择需要导出的彩信！"), kCaption, mtInformation, mbOK, this);
        return;
    }
    QString target = ShowSaveDialog(this, QStringLiteral("导出彩信"), QStringLiteral("彩信文件(Tms)|*.Tms"));
    if (target.isEmpty())
        return;
    // A name without a suffix gets ".Tms": "pkg" becomes "pkg.Tms", while "pkg.zip" stays as
    // typed.
    if (QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".Tms");
    if (QFileInfo::exists(target) && ask(QStringLiteral("彩信文件同名，是否覆盖原有彩信？"), this) != mrOk)
        return;
    QString error;
    if (!CopyFileOver(package, target, kPackageFileBytes, &error))
        ShowMsg(error, QStringLiteral("错误"), mtError, mbOK, this);
}

void TfrmMmsManage::btnDelMmsClick()
{
    const QString package = SelectedPackage();
    if (package.isEmpty())
        return;
    if (ask(QStringLiteral("是否确定删除所选彩信模板？"), this) != mrOk)
        return;
    QString why;
    // A failed delete shows why; the list is refreshed either way.
    if (!DeletePackageFile(package, &why))
        ShowMsg(why, QStringLiteral("错误"), mtError, mbOK, this);
    RefreshPackageList();
}

void TfrmMmsManage::mniSendSelMmsClick()
{
    const QString package = SelectedPackage();
    if (package.isEmpty() || sending_)
        return;
    // The send page is shown only when the package loaded.
    if (LoadPackageForSend(package))
        ShowPage(0);
}

bool TfrmMmsManage::LoadPackageForSend(const QString& package)
{
    if (sending_)
        return false;
    // Tried aside first: choosing the type empties the page.
    if (!PackageExtracts(package)) {
        ShowMsg(OpenMmsFailedText, kCaption, mtInformation, mbOK, this);
        return false;
    }
    // Chooses the slide type, which empties the page. Clearing the resend origin then makes the
    // package count as a new MMS, not a resend.
    RgMmsTypeClick(0);
    SetResendOrigin(QString());
    return LoadPackage(package);
}

} // namespace Zimbrel
