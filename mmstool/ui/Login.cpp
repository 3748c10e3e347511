#include "mmstool/ui/Login.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsLogin.h"
#include "mmstool/ui/NetSet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Zimbrel {

namespace {
// The two pictures of the logo: plain, and lit while the mouse is over it.
QPixmap logo(bool lit)
{
    QPixmap p(300, 56);
    p.fill(lit ? QColor(0x4a, 0x7f, 0xc8) : QColor(0x3b, 0x6d, 0xb3));
    QPainter g(&p);
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setPixelSize(24);
    f.setBold(true);
    g.setFont(f);
    g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("彩信"));
    return p;
}
} // namespace

TFrmLogin::TFrmLogin(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("登录"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);

    auto* v = new QVBoxLayout(this);
    imgLogo = new QLabel(this);
    imgLogo->setPixmap(logo(false));
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setAttribute(Qt::WA_Hover, true);
    imgLogo->installEventFilter(this);
    v->addWidget(imgLogo);

    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("帐号："), this), 0, 0);
    edtUserName = new QLineEdit(this);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    g->addWidget(edtUserName, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 0);
    EdtPassWord = new QLineEdit(this);
    EdtPassWord->setObjectName(QStringLiteral("EdtPassWord"));
    EdtPassWord->setEchoMode(QLineEdit::Password);
    g->addWidget(EdtPassWord, 1, 1);
    auto* checks = new QHBoxLayout;
    CRBSavePassWord = new QCheckBox(QStringLiteral("保存密码"), this);
    CRBAutoLogin = new QCheckBox(QStringLiteral("自动登录"), this);
    checks->addWidget(CRBSavePassWord);
    checks->addWidget(CRBAutoLogin);
    checks->addStretch();
    g->addLayout(checks, 2, 1);
    v->addLayout(g);

    auto* buttons = new QHBoxLayout;
    btnNetSet = new QPushButton(QStringLiteral("网络设置[&N]"), this);
    btnLogin = new QPushButton(QStringLiteral("登录[&L]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    for (QPushButton* b : {btnNetSet, btnLogin, btnCancel})
        b->setAutoDefault(false);
    buttons->addWidget(btnNetSet);
    buttons->addStretch();
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    connect(btnLogin, &QPushButton::clicked, this, [this] { Guarded("TFrmLogin.btnLoginClick", [this] { btnLoginClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnNetSet, &QPushButton::clicked, this, [] { Guarded("TFrmLogin.btnNetSetClick", [] { ShowNetSet(); }); });
    connect(CRBAutoLogin, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            CRBSavePassWord->setChecked(true);
    });
    edtUserName->installEventFilter(this);
    EdtPassWord->installEventFilter(this);

    LoadLoginSettings();
}

void TFrmLogin::LoadLoginSettings()
{
    const TLoginSettings s = Zimbrel::LoadLoginSettings();
    edtUserName->setText(s.DefaultUserName);
    CRBSavePassWord->setChecked(s.SavePassWord);
    CRBAutoLogin->setChecked(s.AutoLogin);
    if (s.SavePassWord)
        EdtPassWord->setText(s.PassWord);
    if (s.AutoLogin)
        Timer1->start();
}

void TFrmLogin::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    EdtPassWord->setFocus();
    // Handed over by Vemra: log in with it at once.
    if (!LoginState().CurrentUser.isEmpty() && !LoginState().CurrentPassword.isEmpty()) {
        edtUserName->setText(LoginState().CurrentUser);
        EdtPassWord->setText(LoginState().CurrentPassword);
        Timer1->start();
    }
}

bool TFrmLogin::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == imgLogo) {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::Enter)
            imgLogo->setPixmap(logo(true));
        else if (e->type() == QEvent::HoverLeave || e->type() == QEvent::Leave)
            imgLogo->setPixmap(logo(false));
    } else if (e->type() == QEvent::KeyPress) {
        // Enter must not reach the dialog's default button.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            return true;
    } else if (e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (watched == edtUserName)
                EdtPassWord->setFocus();
            else if (watched == EdtPassWord)
                Guarded("TFrmLogin.EdtPassWordKeyUp", [this] { btnLoginClick(); });
            return true;
        }
    }
    return Tfrm_Basic::eventFilter(watched, e);
}

void TFrmLogin::Timer1Timer()
{
    Timer1->stop();
    Guarded("TFrmLogin.Timer1Timer", [this] { btnLoginClick(); });
}

void TFrmLogin::btnLoginClick()
{
    if (!MmsDM || !MmsDM->Api())
        return;
    const TMmsLoginResult r = RunMmsLogin(*MmsDM->Api(), edtUserName->text(), EdtPassWord->text(),
                                          CRBSavePassWord->isChecked(), CRBAutoLogin->isChecked());
    if (r.Ok) {
        accept();
        return;
    }
    if (!r.Message.isEmpty())
        ShowMsg(r.Message, QStringLiteral("提示"), r.MsgType, mbOK, this);
    if (r.Focus == TLoginFocus::UserName)
        edtUserName->setFocus();
    else if (r.Focus == TLoginFocus::Password)
        EdtPassWord->setFocus();
}

bool ShowLogin()
{
    TFrmLogin f;
    return ExecDialog(f) == QDialog::Accepted;
}

} // namespace Zimbrel
