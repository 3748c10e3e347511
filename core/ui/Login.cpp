#include "core/ui/Login.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginLogic.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/PostSet.h"
#include "core/ui/RegInfo.h"
#include "core/ui/ShowMsg.h"
#include "core/ui/WebFrame.h"
#include "core/Routines.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

// Paths: the host is read when the window asks, after the settings are known.
QString Tfrm_Login::BannerAddress = BannerPagePath;
QString Tfrm_Login::NoticeAddress = NoticePagePath;
std::function<bool()> Tfrm_Login::NetSetLauncher = ShowPostSet;
std::function<void(const QString&)> Tfrm_Login::UrlOpener;

namespace {
// The registration the login forces (mode 1); refusing it ends the program.
bool ForcedRegistration()
{
    bool registered = false;
    ShowRegInfo(registered, 1);
    return registered;
}

// The banner: a picture that opens its link when clicked.
class TLinkImage : public QLabel {
public:
    explicit TLinkImage(QWidget* parent) : QLabel(parent) {}
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

constexpr int kDialogWidth = 440;
} // namespace

std::function<bool()> Tfrm_Login::RegistrationLauncher = ForcedRegistration;

Tfrm_Login::Tfrm_Login(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_Login"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("登录"));
    setFixedWidth(kDialogWidth);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);

    auto* img = new TLinkImage(this);
    img->onClick = [this] { imgTopClick(); };
    imgTop = img;
    imgTop->setObjectName(QStringLiteral("imgTop"));
    imgTop->setAlignment(Qt::AlignCenter);
    imgTop->setCursor(Qt::PointingHandCursor);
    imgTop->setVisible(false);
    v->addWidget(imgTop);

    auto* body = new QWidget(this);
    auto* g = new QGridLayout(body);
    g->setContentsMargins(40, 10, 40, 0);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(8);
    cxLabel1 = new QLabel(QStringLiteral("账  号"), body);
    edtUserName = new QLineEdit(body);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    cxLabel2 = new QLabel(QStringLiteral("密  码"), body);
    edtPassWord = new QLineEdit(body);
    edtPassWord->setObjectName(QStringLiteral("edtPassWord"));
    edtPassWord->setEchoMode(QLineEdit::Password);
    g->addWidget(cxLabel1, 0, 0);
    g->addWidget(edtUserName, 0, 1);
    g->addWidget(cxLabel2, 1, 0);
    g->addWidget(edtPassWord, 1, 1);
    v->addWidget(body);

    grpFlash = new QGroupBox(this);
    grpFlash->setObjectName(QStringLiteral("grpFlash"));
    auto* fl = new QVBoxLayout(grpFlash);
    lblDisplay = new QLabel(LoginWaitText, grpFlash);
    lblDisplay->setObjectName(QStringLiteral("lblDisplay"));
    lblDisplay->setAlignment(Qt::AlignCenter);
    lblDisplay->setWordWrap(true);
    fl->addWidget(lblDisplay);
    grpFlash->setVisible(false);
    auto* flashRow = new QHBoxLayout;
    flashRow->setContentsMargins(40, 0, 40, 0);
    flashRow->addWidget(grpFlash);
    v->addLayout(flashRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(40, 0, 40, 0);
    btnNetSet = new QPushButton(QStringLiteral("网络设置[&N]"), this);
    btnNetSet->setObjectName(QStringLiteral("btnNetSet"));
    btnLogin = new QPushButton(QStringLiteral("登录[&O]"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnNetSet, btnLogin, btnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    btnNetSet->setEnabled(bool(NetSetLauncher));
    buttons->addWidget(btnNetSet);
    buttons->addStretch(1);
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* pl = new QVBoxLayout(Panel1);
    pl->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new TWebBrowser(Panel1);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setFixedHeight(90);
    pl->addWidget(WebBrowser1);
    v->addWidget(Panel1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded("Tfrm_Login.Timer1Timer", [&] { Timer1Timer(); }); });

    connect(edtUserName, &QLineEdit::returnPressed, this, [this] { edtPassWord->setFocus(); });
    connect(edtPassWord, &QLineEdit::returnPressed, this, [this] { btnLoginClick(); });
    connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnNetSet, &QPushButton::clicked, this, [this] { btnNetSetClick(); });

    FormCreate();
}

Tfrm_Login::~Tfrm_Login() = default;

void Tfrm_Login::FormCreate()
{
    Guarded("Tfrm_Login.FormCreate", [&] {
        bannerLink_ = CompanyUrl();
        try {
            LoadBanner(WebPageUrl(BannerAddress));
        } catch (...) {
            // Banner failures are silent.
        }
        edtUserName->setText(SavedAccountName());
        setWindowTitle(windowTitle() + QStringLiteral("   ") + ProductName + QLatin1Char(' ') + ProductVersion);
    });
}

bool Tfrm_Login::BannerShown() const
{
    return imgTop->isVisibleTo(this) && !imgTop->pixmap().isNull();
}

bool Tfrm_Login::LoadBanner(const QString& pageAddress)
{
    if (pageAddress.isEmpty())
        return false;
    TSms_API* api = GatewayApi();
    TPageFetch fetch = api ? PageFetchOf(*api) : TPageFetch{};
    fetch.ReadTimeout = 10000;
    QCoreApplication::processEvents();
    TBanner banner;
    if (!FetchBanner(pageAddress, fetch, banner))
        return false;
    QImage picture;
    if (!picture.loadFromData(banner.Picture, "JPEG") || picture.isNull())
        return false;
    const QPixmap pm = QPixmap::fromImage(
        picture.scaled(kDialogWidth, kDialogWidth, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    imgTop->setPixmap(pm);
    imgTop->setFixedHeight(pm.height());
    imgTop->setVisible(true);
    if (!banner.Link.isEmpty())
        bannerLink_ = banner.Link;
    return true;
}

void Tfrm_Login::imgTopClick()
{
    Guarded("Tfrm_Login.imgTopClick", [&] {
        // Only a web address leaves the program.
        if (IsWebAddress(bannerLink_))
            UrlOpener ? UrlOpener(bannerLink_) : void(QDesktopServices::openUrl(QUrl(bannerLink_)));
    });
}

void Tfrm_Login::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!noticeShown_)
        Timer1->start();
}

void Tfrm_Login::Timer1Timer()
{
    Timer1->stop();
    if (noticeShown_)
        return;
    noticeShown_ = true;
    QCoreApplication::processEvents();
    if (NoticeAddress.isEmpty())
        return;
    if (TSms_API* api = GatewayApi())
        SetWebProxy(HttpProxyOf(*api));
    WebBrowser1->Navigate(WebPageUrl(NoticeAddress)); // rich text only: scripts never run
}

void Tfrm_Login::stopProgress()
{
    grpFlash->setVisible(false);
}

void Tfrm_Login::btnLoginClick()
{
    Guarded("Tfrm_Login.btnLoginClick", [&] {
        TSms_API* api = GatewayApi();
        if (!api)
            throw std::runtime_error("no gateway client");
        std::optional<THourglass> wait;
        TLoginHooks hooks;
        hooks.Display = [&](const QString& text) {
            if (!grpFlash->isVisible())
                grpFlash->setVisible(true);
            if (!wait)
                wait.emplace();
            lblDisplay->setText(text);
        };
        hooks.Message = [&](const QString& text, int type) {
            wait.reset();
            ShowMsg(text, QStringLiteral("提示"), type, mbOK, this);
        };
        hooks.Pump = [] { QCoreApplication::processEvents(); };
        hooks.RegisterEnterprise = [] { return RegistrationLauncher && RegistrationLauncher(); };
        hooks.SysErrorFlag = [](int flag) { SetSysErrorFlag(flag); };
        hooks.QueryBalance = [api] { QueryBalance(*api); };

        TLoginSequence seq(*api, hooks);
        const TLoginResult r = seq.Run(edtUserName->text(), edtPassWord->text());
        wait.reset();
        stopProgress();
        switch (r.Outcome) {
        case TLoginOutcome::Success:
            accept();
            break;
        case TLoginOutcome::EndProgram:
            ended_ = true;
            reject();
            break;
        case TLoginOutcome::Stopped:
            if (r.Focus == TLoginFocus::UserName)
                edtUserName->setFocus();
            else if (r.Focus == TLoginFocus::Password)
                edtPassWord->setFocus();
            break;
        }
    });
}

void Tfrm_Login::btnCancelClick()
{
    Guarded("Tfrm_Login.cxButton4Click", [&] {
        SetSysErrorFlag(2);
        ended_ = true;
        reject();
    });
}

void Tfrm_Login::btnNetSetClick()
{
    Guarded("Tfrm_Login.cxButton1Click", [&] {
        if (NetSetLauncher)
            NetSetLauncher();
    });
}

bool ShowLogin()
{
    Tfrm_Login dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
