/*
 * Builds and runs the program's main window: the menu bar, the toolbar, a left column of four
 * navigation panes, a stacked content area with one frame per slot, the status bar, the tray icon
 * and the timers. Every command is a QAction keyed by its handler name in commands_, and the
 * function it runs is looked up in handlers_ only when it fires. updateCommandStates enables an
 * action only when it has a non-empty handler and any entry for it in rules_ also passes. Other
 * features attach their handlers through SetCommandHandler, which ignores names that buildMenus
 * did not create, so the menus must exist first. The first show runs FormShow, which sets up the
 * bars, skin, tray, folder counts, job timers, lists and reminders; the job timers wait while a
 * send runs or the database is away; FormDestroy stops the timers and then closes and compacts the
 * database.
 */
#include "mainwindow/ui/Main.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/ui/Desktop.h"
#include "core/ui/GroupTitle.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/SmsApi.h"
#include "core/ui/Basic.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/UserWriteUi.h"
#include "core/ui/WebFrame.h"
#include "contacts/Groups.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/MainLogic.h"
#include "mainwindow/WakeJobs.h"
#include "mainwindow/ui/RadioGroup.h"
#include "mainwindow/ui/SendSmsInstall.h"
#include "mainwindow/ui/Skins.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/ExcelSms.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SmsLib.h"
#include "messaging/ui/SendSms.h"
#include "mainwindow/ui/SlideNotice.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits outside the anonymous
// one; the constructor calls it first so that qrc:/help/help.html resolves when help is opened.
static void initHelpResource()
{
    Q_INIT_RESOURCE(mainhelp);
}

namespace {
// Set by SetUrlOpener; while it is non-empty, OpenWebAddress hands each accepted address to it
// instead of QDesktopServices.
std::function<void(const QString&)> g_urlOpener;

// The program's icon: drawn, so it needs no image file.
QIcon programIcon()
{
    // 32x32 transparent tile: a rounded body at (2,4) of 28x22, a speech tail below it at x 8 to
    // 15, and a bold 15-pixel letter centred in the body rectangle.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2f, 0x6f, 0xb8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 4, 28, 22, 5, 5);
    QPolygon tail;
    tail << QPoint(8, 24) << QPoint(8, 31) << QPoint(15, 24);
    p.drawPolygon(tail);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.drawText(QRect(2, 4, 28, 22), Qt::AlignCenter, QStringLiteral("V"));
    return QIcon(pm);
}

// Toolbar glyph: a coloured tile with one character, drawn so it needs no image file.
QIcon toolbarIcon(const QString& glyph, const QColor& colour)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Vertical gradient from the colour lightened by 30% at the top to the colour itself at the
    // bottom, outlined in the colour darkened by 30%.
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, colour.lighter(130));
    g.setColorAt(1, colour);
    p.setBrush(g);
    p.setPen(colour.darker(130));
    // Inset by 1.5 so the outline stays inside the 32-pixel tile; the glyph is then centred on the
    // whole tile.
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

// A label that reports a left click.
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Empty unless set; the press handler calls it only for a left button and only when it holds a
    // function.
    std::function<void()> onClick;

protected:
    // The base QLabel handler is not called, so every press is consumed here whatever the button.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

// Handlers whose commands are offered only under a rule of the login state.
const QString kLongSms = QStringLiteral("cxButton17Click");
// This window sets no handler for the MMS command, only a rule, so its action stays disabled until
// some handler is set for it and LoginState().MmsEnabled holds.
const QString kMms = QStringLiteral("btnMmsClick");
} // namespace

// --- construction -----------------------------------------------------------

Tfrm_Main::Tfrm_Main(QWidget* parent) : QMainWindow(parent)
{
    // frm_Main and MainForm point at this window from the first step; FormDestroy clears them only
    // if they still point here.
    initHelpResource();
    frm_Main = this;
    SetMainForm(this);
    // The web proxy comes from the gateway API when one exists; without an API the proxy is left
    // as it was.
    if (TSms_API* api = GatewayApi())
        SetWebProxy(HttpProxyOf(*api));
    setObjectName(QStringLiteral("frm_Main"));
    resize(1024, 738);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    setWindowIcon(programIcon());

    // Three popups; only the third is connected to a link handler, and ShowLowBalanceNotice is the
    // code here that uses it.
    MSNPopUp1 = new TMSNPopUp(this);
    MSNPopUp2 = new TMSNPopUp(this);
    MSNPopUp3 = new TMSNPopUp(this);
    connect(MSNPopUp3, &TMSNPopUp::URLClick, this, &Tfrm_Main::MSNPopUp3URLClick);

    // Must come before the toolbar and tray: buildToolbar calls Command(handler)->icon() and
    // buildTray adds Command("N1Click"), and both need the actions to exist already.
    buildMenus();
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);
    buildToolbar();
    // The toolbar sits above the splitter; the splitter gets stretch 1 in the vertical layout, so
    // it takes all the remaining height.
    outer->addWidget(Panel1);
    cxSplitter1 = new QSplitter(Qt::Horizontal, central);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    outer->addWidget(cxSplitter1, 1);
    buildLeftColumn();
    buildContent();
    // The left column is splitter index 0 and Content index 1; only Content stretches, and 216 +
    // 808 fills the initial 1024-pixel width.
    cxSplitter1->addWidget(cxGroupBox1);
    cxSplitter1->addWidget(Content);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({216, 808});
    buildStatusBar();
    buildTray();
    buildTimers();
    // The features present in this build plug their commands in.
    InstallSendSmsForm(this);
    installReminderJobs();
    // The info counts are refreshed only when ShowExcelSms returns true.
    SetCommandHandler(QStringLiteral("cxButton15Click"), [this] {
        if (ShowExcelSms())
            RefreshInfoCount();
    });
    InstallLongSmsForm();
    InstallSmsLib();
    SetCommandHandler(QStringLiteral("dxBarButton9Click"), [] { ShowSmsLib(1); });
    // Sets LongSmsMode to 1 before opening the long-message sender with an empty argument; the
    // action is still enabled only while LongSmsOffered holds.
    SetCommandHandler(kLongSms, [] {
        LongSmsMode = 1;
        ShowLongSmsSend({});
    });
    // Run once all handlers are in place, so every action without one ends up disabled; FormCreate
    // then sets the caption, which needs the tray icon built above.
    updateCommandStates();
    FormCreate();
}

Tfrm_Main::~Tfrm_Main()
{
    // The timers are stopped and the database closed and compacted here, not in closeEvent.
    FormDestroy();
}

void Tfrm_Main::FormCreate()
{
    Guarded("Tfrm_Main.FormCreate", [&] {
        // The same product caption goes into the window title, status panel 0 and the tray
        // tooltip.
        const QString caption = ProductName + QLatin1Char(' ') + ProductVersion;
        setWindowTitle(caption);
        // Opens maximised; RestoreFromTray later brings the window back maximised as well.
        setWindowState(Qt::WindowMaximized);
        SetStatusText(0, caption);
        SetStatusText(1, ClockText(QDateTime::currentDateTime()));
        RzTrayIcon1->setToolTip(caption);
    });
}

// There is one action per handler name: a second call with the same name reuses the first action,
// ignores its caption and only adds it to the given menu. A null menu creates the action without
// placing it anywhere.
QAction* Tfrm_Main::addCommand(QMenu* menu, const QString& caption, const QString& handler)
{
    QAction* a = commands_.value(handler);
    if (!a) {
        a = new QAction(caption, this);
        a->setObjectName(handler);
        commands_.insert(handler, a);
        // The handler is looked up when the action fires, not when it is connected, so a handler
        // set or replaced later takes effect without reconnecting; a missing or empty handler
        // makes the trigger do nothing.
        connect(a, &QAction::triggered, this, [this, handler] {
            const auto it = handlers_.constFind(handler);
            if (it != handlers_.constEnd() && *it)
                Guarded(("Tfrm_Main." + handler).toUtf8().constData(), *it);
        });
    }
    if (menu)
        menu->addAction(a);
    return a;
}

void Tfrm_Main::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("dxBarManager1"));

    QMenu* m = bar->addMenu(QStringLiteral("系统设置"));
    addCommand(m, QStringLiteral("系统设置"), QStringLiteral("cxButton10Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("数据库备份/压缩/还原"), QStringLiteral("dxBarButton2Click"));
    addCommand(m, QStringLiteral("数据库初始化"), QStringLiteral("dxBarButton29Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("通讯录导入"), QStringLiteral("dxBarButton24Click"));
    addCommand(m, QStringLiteral("通讯录导出"), QStringLiteral("dxBarButton25Click"));
    addCommand(m, QStringLiteral("手机归属地查询"), QStringLiteral("dxBarButton3Click"));
    addCommand(m, QStringLiteral("手机归属地下载"), QStringLiteral("dxBarButton4Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("节日管理"), QStringLiteral("dxBarButton38Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("初始化快速导航"), QStringLiteral("dxBarButton42Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("退出"), QStringLiteral("dxBarButton5Click"));

    m = bar->addMenu(QStringLiteral("短信管理"));
    addCommand(m, QStringLiteral("发送短信"), QStringLiteral("dxBarButton6Click"));
    addCommand(m, QStringLiteral("接收短信"), QStringLiteral("dxBarButton7Click"));
    m->addSeparator();
    // This command's handler is set in the constructor and opens the phrase library with argument
    // 1.
    addCommand(m, QStringLiteral("短语库管理"), QStringLiteral("dxBarButton9Click"));

    m = bar->addMenu(QStringLiteral("账户管理"));
    addCommand(m, QStringLiteral("企业注册"), QStringLiteral("dxBarButton10Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("修改账户密码"), QStringLiteral("dxBarButton26Click"));
    addCommand(m, QStringLiteral("余额查询"), QStringLiteral("dxBarButton12Click"));

    m = bar->addMenu(QStringLiteral("个性设置"));
    addCommand(m, QStringLiteral("通讯录自定义字段设置"), QStringLiteral("dxBarButton14Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("个性短信"), QStringLiteral("cxButton7Click"));
    addCommand(m, QStringLiteral("自定义字段提醒"), QStringLiteral("dxBarButton27Click"));
    addCommand(m, QStringLiteral("企业签名设置"), QStringLiteral("dxBarButton41Click"));

    m = bar->addMenu(QStringLiteral("界面显示"));
    // Both are checkable: a trigger toggles the check first, and their handlers then show or hide
    // the bar from isChecked.
    toolbarItem_ = addCommand(m, QStringLiteral("工具栏"), QStringLiteral("dxBarButton16Click"));
    toolbarItem_->setCheckable(true);
    statusItem_ = addCommand(m, QStringLiteral("状态栏"), QStringLiteral("dxBarButton18Click"));
    statusItem_->setCheckable(true);
    m->addSeparator();
    skinGroup_ = new QActionGroup(this);
    // ExclusiveOptional allows at most one checked skin and also none; none is checked until
    // FormShow finds a saved skin or the user picks one.
    skinGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Entry i ties handler name i to SkinNames[i] and skinItems_[i]; its handler calls
    // SkinClick(i).
    static const char* skinHandlers[8] = {"dxBarButton19Click", "dxBarButton20Click", "dxBarButton21Click",
                                          "dxBarButton28Click", "dxBarButton30Click", "dxBarButton31Click",
                                          "dxBarButton32Click", "dxBarButton33Click"};
    for (int i = 0; i < 8; ++i) {
        QAction* a = addCommand(m, QStringLiteral("皮肤") + QString::number(i + 1), QLatin1String(skinHandlers[i]));
        a->setCheckable(true);
        // The skin name is stored on the action as data, alongside the index that the handler
        // captures.
        a->setData(SkinNames[i]);
        skinGroup_->addAction(a);
        skinItems_[i] = a;
        handlers_.insert(QLatin1String(skinHandlers[i]), [this, i] { SkinClick(i); });
    }

    m = bar->addMenu(QStringLiteral("帮助"));
    addCommand(m, QStringLiteral("在线升级"), QStringLiteral("dxBarButton36Click"));
    m->addSeparator();
    addCommand(m, QStringLiteral("公司动态"), QStringLiteral("cxButton14Click"));
    m->addSeparator();
    QAction* help = addCommand(m, QStringLiteral("使用说明书  F1"), QStringLiteral("dxBarButton35Click"));
    // F1 from any control of the window.
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // WindowShortcut makes F1 work from any control inside this window, not only while the menu
    // has focus.
    help->setShortcutContext(Qt::WindowShortcut);
    m->addSeparator();
    addCommand(m, QStringLiteral("关于..."), QStringLiteral("dxBarButton23Click"));

    // Toolbar-only commands.
    addCommand(nullptr, QStringLiteral("短信"), QStringLiteral("btnSendSmsClick"));
    addCommand(nullptr, QStringLiteral("Excel短信"), QStringLiteral("cxButton15Click"));
    addCommand(nullptr, QStringLiteral("长信"), kLongSms);
    addCommand(nullptr, QStringLiteral("彩信"), kMms);
    addCommand(nullptr, QStringLiteral("添加联系人"), QStringLiteral("cxButton3Click"));
    addCommand(nullptr, QStringLiteral("新任务"), QStringLiteral("cxButton16Click"));
    // Tray menu.
    addCommand(nullptr, QStringLiteral("显示主窗口"), QStringLiteral("N1Click"));

    // This window's own commands.
    handlers_.insert(QStringLiteral("dxBarButton5Click"), [this] { dxBarButton5Click(); });
    handlers_.insert(QStringLiteral("dxBarButton16Click"), [this] { dxBarButton16Click(); });
    handlers_.insert(QStringLiteral("dxBarButton18Click"), [this] { dxBarButton18Click(); });
    handlers_.insert(QStringLiteral("dxBarButton29Click"), [this] { dxBarButton29Click(); });
    handlers_.insert(QStringLiteral("dxBarButton35Click"), [this] { dxBarButton35Click(); });
    handlers_.insert(QStringLiteral("cxButton14Click"), [this] { cxButton14Click(); });
    handlers_.insert(QStringLiteral("N1Click"), [this] { RestoreFromTray(); });

    // The update command needs the updater; the long-SMS and MMS commands the login state.
    rules_.insert(QStringLiteral("dxBarButton36Click"), [this] { return bool(showUpdate_); });
    handlers_.insert(QStringLiteral("dxBarButton36Click"), [this] { dxBarButton36Click(); });
    handlers_.insert(QStringLiteral("dxBarButton12Click"), [this] { dxBarButton12Click(); });
    rules_.insert(kLongSms, [] { return LongSmsOffered(); });
    rules_.insert(kMms, [] { return LoginState().MmsEnabled; });
}

void Tfrm_Main::buildToolbar()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Fixed at 70 pixels, enough for a 32-pixel icon with its caption underneath; it starts hidden
    // or shown as FormShow decides.
    Panel1->setFixedHeight(70);
    Panel1->setAutoFillBackground(true);
    auto* lay = new QHBoxLayout(Panel1);
    lay->setContentsMargins(6, 2, 6, 2);
    lay->setSpacing(2);
    // The desktop theme's icon where one fits; the glyph tile otherwise.
    struct TButton {
        const char* handler;
        const char* themeIcon;
        const char* glyph;
        QRgb colour;
    };
    // Listed left to right as the buttons appear; the long-message entry has no theme icon, so it
    // always shows its drawn tile.
    static const TButton buttons[] = {
        {"btnSendSmsClick", "mail-send", "信", 0x2f6fb8},
        {"cxButton7Click", "mail-message-new", "个", 0x3d8f5a},
        {"cxButton15Click", "x-office-spreadsheet", "表", 0x2e8b57},
        {"cxButton17Click", nullptr, "长", 0x6a5acd},
        {"btnMmsClick", "image-x-generic", "彩", 0xc8553d},
        {"cxButton3Click", "x-office-address-book", "人", 0xd08a2b},
        {"cxButton16Click", "appointment-new", "任", 0x8a4fb0},
        {"cxButton10Click", "preferences-system", "设", 0x5f6b7a},
        {"dxBarButton5Click", "application-exit", "退", 0xb03a3a},
    };
    // The button takes the shared command action as its default action, so its text, enabled state
    // and click all follow the command. The icon is set only if the action has none yet, so a
    // command placed on two buttons keeps its first icon.
    auto makeButton = [&](const QString& handler, const char* themeIcon, const char* glyph, QRgb colour) {
        auto* b = new QToolButton(Panel1);
        QAction* a = Command(handler);
        if (a->icon().isNull()) {
            const QIcon tile = toolbarIcon(QString::fromUtf8(glyph), QColor(colour));
            a->setIcon(themeIcon ? ThemeIcon(QString::fromLatin1(themeIcon), tile) : tile);
        }
        b->setDefaultAction(a);
        b->setObjectName(QStringLiteral("tb_") + handler);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setAutoRaise(true);
        b->setMinimumWidth(64);
        return b;
    };
    for (const TButton& t : buttons)
        lay->addWidget(makeButton(QLatin1String(t.handler), t.themeIcon, t.glyph, t.colour));
    lay->addStretch(1);
    // The stretch before this button pushes the company-news button to the right edge of the
    // toolbar.
    lay->addWidget(makeButton(QStringLiteral("cxButton14Click"), nullptr, "讯", 0x1f8fb0));
}

void Tfrm_Main::buildLeftColumn()
{
    cxGroupBox1 = new QGroupBox(this);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    // 216 pixels matches the initial splitter size given to this column.
    cxGroupBox1->setMinimumWidth(216);
    cxGroupBox1->setFlat(true);
    auto* lay = new QVBoxLayout(cxGroupBox1);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);

    // Its pages are indexes 0 to 3: contacts, messages, tasks and calendar; the currentChanged
    // handler below maps each index to a content frame.
    dxnvbrMain = new QToolBox(cxGroupBox1);
    dxnvbrMain->setObjectName(QStringLiteral("dxnvbrMain"));
    lay->addWidget(dxnvbrMain, 1);

    // Pane 通讯录.
    auto* contacts = new QWidget;
    {
        auto* v = new QVBoxLayout(contacts);
        v->setContentsMargins(2, 2, 2, 2);
        auto* viewBox = new QGroupBox(QStringLiteral("视图选择"), contacts);
        auto* vh = new QHBoxLayout(viewBox);
        cxComboBox1 = new QComboBox(viewBox);
        cxComboBox1->addItem(QStringLiteral("通用视图"));
        cxButton12 = new QPushButton(QStringLiteral("视图设置"), viewBox);
        vh->addWidget(cxComboBox1, 1);
        vh->addWidget(cxButton12);
        // The list is created inside the view box but never added to a layout, and it stays
        // hidden.
        LV = new QListWidget(viewBox);
        LV->setVisible(false);
        v->addWidget(viewBox);

        auto* groupBox = new QGroupBox(QStringLiteral("联系人分组"), contacts);
        auto* gv = new QVBoxLayout(groupBox);
        auto* gb = new QGridLayout;
        gb->setSpacing(2);
        cxButton4 = new QPushButton(QStringLiteral("添加子组"), groupBox);
        cxButton13 = new QPushButton(QStringLiteral("添加同级组"), groupBox);
        cxButton5 = new QPushButton(QStringLiteral("修改"), groupBox);
        cxButton6 = new QPushButton(QStringLiteral("删除"), groupBox);
        // Two columns: cell 0 goes to (0,0), 1 to (0,1), 2 to (1,0) and 3 to (1,1).
        int cell = 0;
        for (QPushButton* b : {cxButton4, cxButton13, cxButton5, cxButton6}) {
            gb->addWidget(b, cell / 2, cell % 2);
            ++cell;
        }
        gv->addLayout(gb);
        cxTreeView2 = new QTreeWidget(groupBox);
        cxTreeView2->setObjectName(QStringLiteral("cxTreeView2"));
        cxTreeView2->setHeaderHidden(true);
        cxTreeView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
        cxTreeView2->setSelectionBehavior(QAbstractItemView::SelectRows);
        cxTreeView2->setContextMenuPolicy(Qt::CustomContextMenu);
        gv->addWidget(cxTreeView2, 1);
        v->addWidget(groupBox, 1);

        auto* scope = new QGroupBox(QStringLiteral("视图范围"), contacts);
        auto* sv = new QVBoxLayout(scope);
        cxRadioButton1 = new QRadioButton(QStringLiteral("只显示本组联系人"), scope);
        cxRadioButton2 = new QRadioButton(QStringLiteral("显示本组及子组联系人"), scope);
        cxRadioButton1->setChecked(true);
        sv->addWidget(cxRadioButton1);
        sv->addWidget(cxRadioButton2);
        v->addWidget(scope);

        // Every item starts disabled; a "-" entry becomes a separator. The long-message item is
        // kept so updateCommandStates can enable it only while long messages are offered and its
        // "handled" property is true.
        PopupMenu2 = new QMenu(this);
        PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
        for (const char* t : {"添加子组", "添加同级组", "-", "修改分组", "-", "删除分组", "-", "群发短信", "发送个性短信",
                              "群发长信", "-", "导出联系人信息", "导入联系人信息"}) {
            if (QByteArray(t) == "-") {
                PopupMenu2->addSeparator();
                continue;
            }
            QAction* a = PopupMenu2->addAction(QString::fromUtf8(t));
            a->setEnabled(false); // each item comes alive with its handler
            if (QByteArray(t) == "群发长信")
                GroupLongSmsItem = a;
        }
    }
    dxnvbrMain->addItem(contacts, QStringLiteral("通讯录"));

    // Pane 短   信: the root (state index -1) and the six folders (their SmsFolder codes).
    cxTreeView1 = new QTreeWidget;
    cxTreeView1->setObjectName(QStringLiteral("cxTreeView1"));
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    {
        // The root shows the current user and carries -1; the six folders carry 0 to 5, and
        // RefreshInfoCount later rewrites their texts with counts.
        auto* root = new QTreeWidgetItem(cxTreeView1, {LoginState().CurrentUser});
        root->setData(0, Qt::UserRole, -1);
        for (int i = 0; i < 6; ++i) {
            auto* n = new QTreeWidgetItem(root, {FolderNames[i]});
            n->setData(0, Qt::UserRole, i);
        }
        cxTreeView1->expandAll();
    }
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    dxnvbrMain->addItem(cxTreeView1, QStringLiteral("短   信"));

    // The same three holiday ranges serve both the task pane and the calendar pane, each starting
    // at index 0.
    const QStringList holidays = {QStringLiteral("一周内节日"), QStringLiteral("一个月内节日"), QStringLiteral("所有节日")};
    auto* tasks = new QWidget;
    {
        auto* v = new QVBoxLayout(tasks);
        v->setContentsMargins(2, 2, 2, 2);
        cxRadioGroup1 = new TRadioGroup(QStringLiteral("节日"), holidays, 0, tasks);
        // The task group starts on index 1, 今日任务.
        cxRadioGroup2 = new TRadioGroup(QStringLiteral("任务"),
                                        {QStringLiteral("过期任务"), QStringLiteral("今日任务"), QStringLiteral("一周任务"),
                                         QStringLiteral("一月任务"), QStringLiteral("未完成任务"),
                                         QStringLiteral("已完成任务"), QStringLiteral("所有任务")},
                                        1, tasks);
        v->addWidget(cxRadioGroup1);
        v->addWidget(cxRadioGroup2);
        v->addStretch(1);
    }
    dxnvbrMain->addItem(tasks, QStringLiteral("任   务"));

    auto* calendar = new QWidget;
    {
        auto* v = new QVBoxLayout(calendar);
        v->setContentsMargins(2, 2, 2, 2);
        cxRadioGroup3 = new TRadioGroup(QStringLiteral("节日"), holidays, 0, calendar);
        cxRadioGroup4 = new TRadioGroup(QStringLiteral("日历显示模式"),
                                        {QStringLiteral("日历模式"), QStringLiteral("周历模式"), QStringLiteral("月历模式")}, 0,
                                        calendar);
        v->addWidget(cxRadioGroup3);
        v->addWidget(cxRadioGroup4);
        v->addStretch(1);
    }
    dxnvbrMain->addItem(calendar, QStringLiteral("日   历"));

    // Pane 0 shows the address frame, 1 the SMS frame, 2 the task frame and 3 the scheduler frame;
    // any other index changes no frame. PaneClicked is emitted after the frame is brought to the
    // front.
    connect(dxnvbrMain, &QToolBox::currentChanged, this, [this](int pane) {
        Guarded("Tfrm_Main.dxnvbrMainClick", [&] {
            if (pane == 0)
                BringToFront(FrameAddress);
            else if (pane == 1)
                BringToFront(FrameSms);
            else if (pane == 2)
                BringToFront(FrameTask);
            else if (pane == 3)
                BringToFront(FrameScheduler);
            emit PaneClicked(pane);
        });
    });

    // Information box.
    pnlInfo = new QWidget(cxGroupBox1);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFixedHeight(129);
    auto* iv = new QVBoxLayout(pnlInfo);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(0);
    auto* clickLabel = new TClickLabel(QStringLiteral("关闭"), pnlInfo);
    clickLabel->onClick = [this] { Guarded("Tfrm_Main.lblInfoClick", [&] { lblInfoClick(); }); };
    lblInfo = clickLabel;
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblInfo->setCursor(Qt::PointingHandCursor);
    lblInfo->setFixedHeight(18);
    // NoTextInteraction stops the label's text from being selected, so a press only reaches the
    // click handler.
    lblInfo->setTextInteractionFlags(Qt::NoTextInteraction);
    iv->addWidget(lblInfo);
    wbInfo = new TWebBrowser(pnlInfo);
    wbInfo->setObjectName(QStringLiteral("wbInfo"));
    iv->addWidget(wbInfo, 1);
    lay->addWidget(pnlInfo);
}

void Tfrm_Main::buildContent()
{
    Content = new QStackedWidget(this);
    Content->setObjectName(QStringLiteral("Content"));
    // Slot i becomes stack index i, so the names must follow the TFrameSlot order, with FrameCount
    // entries.
    static const char* names[FrameCount] = {"fram_Address1", "fram_Sms1", "fram_task1", "fram_Scheduler1",
                                            "fram_CompInfo1"};
    for (int i = 0; i < FrameCount; ++i) {
        // An empty captioned frame holds the place until the pane's own frame is put in.
        auto* g = new QGroupBox(Content);
        g->setObjectName(QLatin1String(names[i]));
        g->setAlignment(Qt::AlignRight);
        KeepGroupTitleWhole(g);
        QWidget* frame = g;
        if (i == FrameCompInfo) {
            delete g;
            auto* c = new Tfram_CompInfo(Content);
            c->setObjectName(QLatin1String(names[i]));
            fram_CompInfo1 = c;
            frame = c;
        }
        // frames_ always holds the widget currently in each slot; SetFrame swaps entries here, and
        // BringToFront and FrontFrame read them.
        frames_[i] = frame;
        Content->addWidget(frame);
    }
}

void Tfrm_Main::buildStatusBar()
{
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("dxStatusBar1"));
    // Panel 0, 200 pixels wide, holds the caption; panel 1, 300 pixels, holds the clock; width 0
    // marks panel 2, which takes the remaining width with stretch 1.
    const int widths[3] = {200, 300, 0};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(sb);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::StyledPanel);
        if (widths[i] > 0) {
            l->setFixedWidth(widths[i]);
            sb->addWidget(l);
        } else {
            sb->addWidget(l, 1);
        }
        status_[i] = l;
    }
    // An edit kept waiting by a busy database says so where a send's job says its progress.
    SetUserWriteStatusLabel(status_[2]);
}

void Tfrm_Main::buildTray()
{
    // Uses the window icon, which the constructor sets before building the tray; the icon stays
    // hidden until FormShow or ApplySystemSettings makes it visible.
    RzTrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The tray menu shares the N1Click command action, so its enabled state and handler are the
    // same as elsewhere.
    PopupMenu1->addAction(Command(QStringLiteral("N1Click")));
    PopupMenu1->addSeparator();
    QAction* quit = PopupMenu1->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("N3"));
    // The tray's quit item fires the exit command, so the same confirmation as the menu item runs
    // before closing.
    connect(quit, &QAction::triggered, this, [this] { Command(QStringLiteral("dxBarButton5Click"))->trigger(); });
    RzTrayIcon1->setContextMenu(PopupMenu1);
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A single click (Trigger) or a double click both bring the window back.
        if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
            RestoreFromTray();
    });
}

void Tfrm_Main::buildTimers()
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Ticks every ClockInterval and writes the clock into status panel 1.
    Timer1->setInterval(ClockInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded("Tfrm_Main.Timer1Timer", [&] { Timer1Timer(); }); });
    Timer1->start();

    WakeTimer = new QTimer(this);
    WakeTimer->setObjectName(QStringLiteral("WakeTimer"));
    WakeTimer->setInterval(WakeDelay);
    connect(WakeTimer, &QTimer::timeout, this, [this] {
        Guarded("Tfrm_Main.WakeTimerTimer", [&] {
            // The timer stops itself so the wake job runs once. While the database is away, the
            // timer restarts and checks again every WakeDelay; FormShow starts it the first time.
            WakeTimer->stop(); // one shot
            // The reminders read the database: with it away they come once it is back.
            if (MainDatabaseAway()) {
                WakeTimer->start();
                return;
            }
            // With no WakeJob set, the tick does nothing and the timer stays stopped.
            if (WakeJob)
                WakeJob();
        });
    });

    TaskTimer = new QTimer(this);
    TaskTimer->setObjectName(QStringLiteral("TaskTimer"));
    TaskTimer->setInterval(TaskInterval);
    // Task jobs do not depend on a setting (fromSettings false), so the task timer always restarts
    // after each tick.
    connect(TaskTimer, &QTimer::timeout, this, [this] { runJobTimer(TaskTimer, TaskJob, false, true); });

    SendSms = new QTimer(this);
    SendSms->setObjectName(QStringLiteral("SendSms"));
    // Its interval is set by FormShow and ApplySystemSettings; after each tick it restarts only
    // while SystemSettings.SendSms is on.
    connect(SendSms, &QTimer::timeout, this,
            [this] { runJobTimer(SendSms, OutboxSendJob, true, SystemSettings.SendSms); });

    RecSmsTimer = new QTimer(this);
    RecSmsTimer->setObjectName(QStringLiteral("RecSmsTimer"));
    connect(RecSmsTimer, &QTimer::timeout, this,
            [this] { runJobTimer(RecSmsTimer, ReceiveJob, true, SystemSettings.RecSms); });
}

// The timer is always stopped, and it restarts when fromSettings is false or settingOn is true.
// For example, an outbox tick with SystemSettings.SendSms off runs the job once and leaves the
// timer stopped; the same holds when the tick is only deferred.
void Tfrm_Main::runJobTimer(QTimer* timer, const std::function<void()>& job, bool fromSettings, bool settingOn)
{
    // The timer is off while its job runs, so a tick never starts the job twice.
    timer->stop();
    // A send keeps its store in one open transaction while it pumps events, a backup,
    // compaction or restore has the database away: the jobs, which write the same
    // database, wait for the next tick.
    if (SmsSendRunning() || MainDatabaseAway()) {
        if (!fromSettings || settingOn)
            timer->start();
        return;
    }
    // The name given to Guarded comes from the timer's object name, so the outbox timer runs as
    // "Tfrm_Main.SendSmsTimer".
    Guarded(("Tfrm_Main." + timer->objectName() + "Timer").toUtf8().constData(), [&] {
        if (job)
            job();
    });
    if (!fromSettings || settingOn)
        timer->start();
}

// --- commands -----------------------------------------------------------------

QAction* Tfrm_Main::Command(const QString& handler) const
{
    // Returns null for a name that addCommand never created.
    return commands_.value(handler);
}

void Tfrm_Main::SetCommandHandler(const QString& handler, std::function<void()> run)
{
    // Names without an action are dropped silently. A new handler replaces the old one, and an
    // empty function counts as no handler because HasCommandHandler tests it for truth.
    if (!commands_.contains(handler))
        return;
    handlers_.insert(handler, std::move(run));
    updateCommandStates();
}

void Tfrm_Main::SetShowUpdate(std::function<bool()> showUpdate)
{
    // An empty function disables the update command through its rule on the next state pass, which
    // runs right away here.
    showUpdate_ = std::move(showUpdate);
    updateCommandStates();
}

bool Tfrm_Main::HasCommandHandler(const QString& handler) const
{
    const auto it = handlers_.constFind(handler);
    return it != handlers_.constEnd() && bool(*it);
}

void Tfrm_Main::updateCommandStates()
{
    // An action is on only when it has a non-empty handler; a rule is consulted only then. For
    // example, the update command with a handler but no updater set stays off.
    for (auto it = commands_.constBegin(); it != commands_.constEnd(); ++it) {
        bool on = HasCommandHandler(it.key());
        const auto rule = rules_.constFind(it.key());
        if (on && rule != rules_.constEnd())
            on = (*rule)();
        it.value()->setEnabled(on);
    }
    // Emitted on every pass, even when the offer has not changed, so listeners must tolerate
    // repeats.
    const bool longSms = LongSmsCommandsEnabled();
    if (GroupLongSmsItem)
        GroupLongSmsItem->setEnabled(longSms && GroupLongSmsItem->property("handled").toBool());
    emit LongSmsOfferChanged(longSms);
}

bool Tfrm_Main::LongSmsCommandsEnabled() const
{
    return LongSmsOffered();
}

// --- frames -------------------------------------------------------------------

void Tfrm_Main::SetFrame(TFrameSlot slot, QWidget* frame)
{
    // Whether the old frame is in front is checked before the insert. The new frame goes in at the
    // slot's index, which pushes the old one down by one before it is removed: [a,b,c] with slot 1
    // becomes [a,new,b,c] and then [a,new,c].
    QWidget* old = frames_[slot];
    const bool front = Content->currentWidget() == old;
    Content->insertWidget(int(slot), frame);
    frames_[slot] = frame;
    if (slot == FrameCompInfo)
        fram_CompInfo1 = qobject_cast<Tfram_CompInfo*>(frame);
    if (old) {
        Content->removeWidget(old);
        // deleteLater rather than delete, so the old frame may still be on the call stack when it
        // is replaced.
        old->deleteLater();
    }
    if (front)
        Content->setCurrentWidget(frame);
}

void Tfrm_Main::BringToFront(TFrameSlot slot)
{
    Content->setCurrentWidget(frames_[slot]);
}

Tfrm_Main::TFrameSlot Tfrm_Main::FrontFrame() const
{
    // Falls back to FrameAddress when the current stack widget matches no slot.
    for (int i = 0; i < FrameCount; ++i)
        if (Content->currentWidget() == frames_[i])
            return TFrameSlot(i);
    return FrameAddress;
}

void Tfrm_Main::SetFrameCaption(QWidget* frame, const QString& caption)
{
    if (!frame)
        return;
    // A group box frame gets the title itself; any other frame gets it on its first QGroupBox
    // descendant that findChild returns, and a frame without one is left untouched.
    if (auto* g = qobject_cast<QGroupBox*>(frame)) {
        g->setTitle(caption);
        return;
    }
    if (auto* g = frame->findChild<QGroupBox*>())
        g->setTitle(caption);
}

void Tfrm_Main::SetStatusText(int index, const QString& text)
{
    // Only panels 0 to 2 exist; other indexes are ignored.
    if (index >= 0 && index < 3 && status_[index])
        status_[index]->setText(text);
}

void Tfrm_Main::SetUrlOpener(std::function<void(const QString&)> opener)
{
    g_urlOpener = std::move(opener);
}

void Tfrm_Main::OpenWebAddress(const QString& url)
{
    // Only web addresses leave the program; anything else (file:, scripts) is ignored.
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    if (g_urlOpener)
        g_urlOpener(u.toString());
    else
        QDesktopServices::openUrl(u);
}

// --- show, close, destroy -------------------------------------------------------

void Tfrm_Main::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // shown_ is never reset, so showing the window again from the tray does not rerun FormShow.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Tfrm_Main::FormShow()
{
    // Step 1.
    Guarded("Tfrm_Main.FormShow", [&] {
        dxnvbrMain->setCurrentIndex(0);
        const QScreen* s = screen();
        // The info label is shown only on screens up to 767 pixels tall; with no screen it stays
        // hidden.
        lblInfo->setVisible(s && s->geometry().height() <= 767);
    });
    // Steps 2 to 13: a failure skips the rest.
    Guarded("Tfrm_Main.FormShow", [&] {
        // Hidden and unchecked first: trigger then toggles each checkable action to checked and
        // runs its handler, which reads isChecked, so both bars end up visible with their menu
        // checks in step.
        Panel1->setVisible(false);
        statusBar()->setVisible(false);
        toolbarItem_->setChecked(false);
        statusItem_->setChecked(false);
        toolbarItem_->trigger();
        statusItem_->trigger();

        CurrentGroup().Id = 0;

        // An unknown or missing saved skin gives index -1 and no skin is checked. Otherwise the
        // trigger runs SkinClick, which applies the skin and writes its name back.
        const QString skin = SavedSkinName();
        const int si = SkinIndex(skin);
        if (si >= 0)
            skinItems_[si]->trigger();

        // The tray icon shows only when the setting is on and the desktop has a system tray;
        // changeEvent minimises to the tray under the same two conditions.
        trayEnabled_ = SystemSettings.MinTrayIcon;
        RzTrayIcon1->setVisible(trayEnabled_ && QSystemTrayIcon::isSystemTrayAvailable());

        // The outbox timer acts on MainState().OutboxCount: read before the timers start.
        RefreshInfoCount();

        // The outbox and receive timers take their interval and on/off state from JobTimerConfig;
        // a disabled one is stopped in case it was running.
        const TJobTimerConfig t = JobTimerConfig();
        SendSms->setInterval(t.SendInterval);
        if (t.SendEnabled)
            SendSms->start();
        else
            SendSms->stop();
        RecSmsTimer->setInterval(t.RecInterval);
        if (t.RecEnabled)
            RecSmsTimer->start();
        else
            RecSmsTimer->stop();

        // Every frame gets the service caption; the address frame is then brought to the front and
        // given the caption again, and ContactsPaneShown follows.
        for (QWidget* f : frames_)
            SetFrameCaption(f, LoginState().ServiceInfo);

        updateCommandStates();

        BringToFront(FrameAddress);
        SetFrameCaption(frames_[FrameAddress], LoginState().ServiceInfo);
        emit ContactsPaneShown();

        wbInfo->Navigate(InfoPageUrl());

        // The black list is emptied before it is read, so it holds only what this read returns.
        MainState().BlackList.clear();
        GetBlackList(MainState().BlackList);
        GetGoPhoneList(GoPhoneList);

        // The reminder and task timers start last, after the counts and lists are in place.
        WakeTimer->start();
        TaskTimer->start();

        ShowLowBalanceNotice();
    });
}

void Tfrm_Main::closeEvent(QCloseEvent* e)
{
    // A CloseRefused that returns true cancels the close with nothing else done; with no
    // CloseRefused set, the close goes ahead.
    if (CloseRefused && CloseRefused()) {
        e->ignore();
        return;
    }
    // An accepted close empties the black list, hides the tray icon and closes every popup and the
    // help window; the timers and database are dealt with in FormDestroy.
    MainState().BlackList.clear();
    if (RzTrayIcon1)
        RzTrayIcon1->hide();
    TMSNPopUp::CloseAll();
    if (helpWindow_)
        helpWindow_->close();
    e->accept();
}

void Tfrm_Main::FormDestroy()
{
    {
        // The hourglass lasts for the whole block. The timers stop first, so no job tick reaches
        // the database after the connections are closed and the database compacted.
        THourglass wait;
        Guarded("Tfrm_Main.FormDestroy", [&] {
            for (QTimer* t : {Timer1, WakeTimer, TaskTimer, SendSms, RecSmsTimer})
                if (t)
                    t->stop();
            MainState().BirthdayRecipients.Clear();
            CloseMainConnections();
            CompactMainDatabase();
        });
    }
    // Each global is cleared only if it still points at this window.
    if (frm_Main == this)
        frm_Main = nullptr;
    if (MainForm() == this)
        SetMainForm(nullptr);
}

void Tfrm_Main::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Runs only on a minimise while the tray option is on and a tray exists.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && trayEnabled_
        && QSystemTrayIcon::isSystemTrayAvailable()) {
        // Minimise to the tray.
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                hide();
        });
    }
}

void Tfrm_Main::RestoreFromTray()
{
    // Clears the minimised flag and sets maximised, then shows, raises and activates the window,
    // which may have been hidden by minimising to the tray.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
}

// Same tray and job-timer steps as FormShow, for use after the settings change; the wake and task
// timers are not touched.
void Tfrm_Main::ApplySystemSettings()
{
    trayEnabled_ = SystemSettings.MinTrayIcon;
    RzTrayIcon1->setVisible(trayEnabled_ && QSystemTrayIcon::isSystemTrayAvailable());
    const TJobTimerConfig t = JobTimerConfig();
    SendSms->setInterval(t.SendInterval);
    t.SendEnabled ? SendSms->start() : SendSms->stop();
    RecSmsTimer->setInterval(t.RecInterval);
    t.RecEnabled ? RecSmsTimer->start() : RecSmsTimer->stop();
}

// Only the outbox timer is reset from JobTimerConfig; the receive timer keeps its state.
void Tfrm_Main::RestoreOutboxTimer()
{
    const TJobTimerConfig t = JobTimerConfig();
    SendSms->setInterval(t.SendInterval);
    t.SendEnabled ? SendSms->start() : SendSms->stop();
}

// --- shared methods -----------------------------------------------------------

void Tfrm_Main::RefreshInfoCount()
{
    // The folders first revert to their plain names and OutboxCount drops to 0, with events
    // processed so this repaints. After the read, the captions with counts and the waiting outbox
    // count are filled in; if the read fails, the plain names and a count of 0 remain.
    Guarded("Tfrm_Main.RefreshInfoCount", [&] {
        QCoreApplication::processEvents();
        QTreeWidgetItem* root = cxTreeView1->topLevelItem(0);
        // Stops early when the root is missing or has fewer than six children.
        for (int i = 0; i < 6 && root && i < root->childCount(); ++i)
            root->child(i)->setText(0, FolderNames[i]);
        MainState().OutboxCount = 0;
        QCoreApplication::processEvents();
        const TFolderCounts c = ReadFolderCounts(MainDb());
        const auto captions = FolderCaptions(c);
        for (int i = 0; i < 6 && root && i < root->childCount(); ++i)
            root->child(i)->setText(0, captions[i]);
        MainState().OutboxCount = c.OutboxWaiting;
        RefreshOwedWakes(MainDb());
    });
}

void Tfrm_Main::GetBlackList(QStringList& target)
{
    Guarded("Tfrm_Main.GetBlackList", [&] { ReadBlackList(MainDb(), target); });
}

void Tfrm_Main::GetGoPhoneList(QStringList& target)
{
    Guarded("Tfrm_Main.GetGoPhoneList", [&] { ReadGoPhoneList(MainDb(), target); });
}

// --- own commands ---------------------------------------------------------------

void Tfrm_Main::dxBarButton5Click()
{
    // Anything but OK leaves the program running. After OK, the system error flag is set to 2 and
    // close() runs, which CloseRefused can still cancel.
    if (ShowMsg(ExitQuestion(), QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    SetSysErrorFlag(2);
    close();
}

void Tfrm_Main::dxBarButton12Click()
{
    // Without a gateway API the balance is set to 0 and that is what the message shows.
    if (TSms_API* api = GatewayApi())
        QueryBalance(*api);
    else
        LoginState().Balance = 0;
    ShowMsg(BalanceMessage(LoginState().CurrentUser, LoginState().Balance), QStringLiteral("提示"), mtInformation, mbOK, this);
}

void Tfrm_Main::dxBarButton16Click()
{
    Panel1->setVisible(toolbarItem_->isChecked());
}

void Tfrm_Main::dxBarButton18Click()
{
    statusBar()->setVisible(statusItem_->isChecked());
}

void Tfrm_Main::SkinClick(int index)
{
    // With an optional exclusive group, triggering an already checked skin unchecks it; setting
    // the check here keeps the chosen skin marked.
    skinItems_[index]->setChecked(true);
    ApplySkin(SkinNames[index]);
    WriteSkinName(SkinNames[index]);
}

void Tfrm_Main::dxBarButton29Click()
{
    // Needs OK on the warning. DatabaseInitStarting is emitted before the write; a failure is only
    // logged. The folder counts refresh either way, and the done message appears only on success,
    // after the hourglass ends.
    if (ShowMsg(InitQuestion, QStringLiteral("提示"), mtWarning, mbOKCancel, this) != mrOk)
        return;
    bool ok = false;
    {
        THourglass wait;
        emit DatabaseInitStarting();
        try {
            UserWriteOrThrow(this, [this] { InitializeDatabase(MainDb()); });
            ok = true;
        } catch (const std::exception& e) {
            WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton29Click Error") + QString::fromUtf8(e.what()));
        }
        RefreshInfoCount();
    }
    if (ok)
        ShowMsg(InitDoneMessage, QStringLiteral("提示"), mtWarning, mbOK, this);
}

void Tfrm_Main::dxBarButton35Click()
{
    // The help file ships inside the program; an installed copy beside it takes precedence.
    QString source = QStringLiteral("qrc:/help/help.html");
    const QString beside = ExePath() + QStringLiteral("help/help.html");
    if (QFile::exists(beside))
        source = QUrl::fromLocalFile(beside).toString();
    if (!helpWindow_) {
        auto* w = new QDialog(this, Qt::Window);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setObjectName(QStringLiteral("HelpWindow"));
        w->setWindowTitle(ProductName + QStringLiteral(" 使用说明书"));
        auto* v = new QVBoxLayout(w);
        auto* b = new QTextBrowser(w);
        b->setObjectName(QStringLiteral("HelpBrowser"));
        b->setOpenExternalLinks(false);
        // http and https links go through OpenWebAddress and its scheme check; any other link is
        // opened inside the help browser itself.
        connect(b, &QTextBrowser::anchorClicked, w, [b](const QUrl& u) {
            if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
                OpenWebAddress(u.toString());
            else
                b->setSource(u);
        });
        // With automatic link following off, every click goes through the anchorClicked handler
        // above.
        b->setOpenLinks(false);
        v->addWidget(b);
        w->resize(760, 560);
        b->setSource(QUrl(source));
        helpWindow_ = w;
    }
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void Tfrm_Main::cxButton14Click()
{
    // Without a company-info frame nothing happens. The caption is set even when there is no
    // company address, but the frame comes to the front only after it has been navigated.
    if (!fram_CompInfo1)
        return;
    fram_CompInfo1->SetCaption(LoginState().ServiceInfo);
    if (CompanyUrl().isEmpty())
        return;
    fram_CompInfo1->Navigate(CompanyUrl());
    BringToFront(FrameCompInfo);
}

void Tfrm_Main::dxBarButton36Click()
{
    THourglass wait;
    // The status text is set before any check, so it stays unchanged when there is no API, the
    // reply code is not 1 or the version is current.
    SetStatusText(2, QStringLiteral("正在检测更新..."));
    TSms_API* api = GatewayApi();
    if (!api)
        return;
    TUpdateVerInfo_Re re;
    try {
        api->SendUpdateVersion(3, re);
    } catch (const ESms_Error& e) {
        WriteErrorLog(QStringLiteral("Tfrm_Main.dxBarButton36Click Error ") + e.Message());
        ShowMsg(e.Message(), QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    if (re.replyCode != 1)
        return;
    // The update address is stored even when the reported version is not newer. The updater runs
    // only with a non-empty address and a set updater, and a true result from it shows the
    // finished text.
    LoginState().UpdateUrl = re.updateUrl;
    if (!IsNewVersion(re.nowVersion))
        return;
    SetStatusText(2, QStringLiteral("版本需要升级,正在启动自动更新..."));
    if (LoginState().UpdateUrl.isEmpty() || !showUpdate_)
        return;
    QCoreApplication::processEvents();
    if (showUpdate_())
        SetStatusText(2, QStringLiteral("系统更新完成！"));
}

void Tfrm_Main::lblInfoClick()
{
    // The label's text is the state: 关闭 collapses the panel to the label's 18 pixels and hides the
    // browser, and any other text restores 129 pixels and the browser.
    if (lblInfo->text() == QStringLiteral("关闭")) {
        pnlInfo->setFixedHeight(18);
        wbInfo->setVisible(false);
        lblInfo->setText(QStringLiteral("打开"));
    } else {
        pnlInfo->setFixedHeight(129);
        wbInfo->setVisible(true);
        lblInfo->setText(QStringLiteral("关闭"));
    }
}

void Tfrm_Main::Timer1Timer()
{
    SetStatusText(1, ClockText(QDateTime::currentDateTime()));
}

void Tfrm_Main::ShowLowBalanceNotice()
{
    // The popup appears only when LowBalanceDue accepts the current balance; its link is the
    // payment page, which MSNPopUp3URLClick opens when it is clicked.
    if (!LowBalanceDue(LoginState().Balance))
        return;
    MSNPopUp3->ShowPopUp(LowBalanceTitle(), LowBalanceText(LoginState().CurrentUser, LoginState().Balance), PaymentPageUrl());
}

void Tfrm_Main::MSNPopUp3URLClick(const QString& link)
{
    // The receive summary carries no link; the low-balance notice opens the payment page.
    if (!link.isEmpty())
        OpenWebAddress(link);
}
