#include "core/ui/RegInfo.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

Tfrm_RegInfo::Tfrm_RegInfo(int mode, QWidget* parent) : Tfrm_Basic(parent), mode_(mode)
{
    setObjectName(QStringLiteral("frm_RegInfo"));
    setWindowTitle(QStringLiteral("账户注册"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("企业注册信息"), this);
    auto* g = new QGridLayout(box);
    int row = 0;
    auto edit = [&](QLineEdit*& e, const char* name, const char* label, int maxLen) {
        e = new QLineEdit(box);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(maxLen);
        g->addWidget(new QLabel(QString::fromUtf8(label), box), row, 0);
        g->addWidget(e, row, 1);
        ++row;
    };
    edit(edtEpName, "edtEpName", "企业名称", 50);
    edit(edtAddress, "edtAddress", "企业地址", 60);
    edit(edtLinkMan, "edtLinkMan", "企业联系人", 20);
    edit(edtPhone, "edtPhone", "联系电话", 20);
    edit(edtTel, "edtTel", "联系手机", 20);
    edit(edtFax, "edtFax", "企业传真", 20);
    edit(edtEmail, "edtEmail", "电子邮箱", 60);
    edit(edtPostAlcode, "edtPostAlcode", "邮政编码", 10);
    cbbTrade = new QComboBox(box);
    cbbTrade->setObjectName(QStringLiteral("cbbTrade"));
    cbbTrade->addItems(TradeNames);
    cbbTrade->setCurrentIndex(0);
    g->addWidget(new QLabel(QStringLiteral("所属行业"), box), row, 0);
    g->addWidget(cbbTrade, row, 1);
    ++row;
    edit(edtManager, "edtManager", "客户经理", 18);
    v->addWidget(box);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("注册[&O]"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);

    // Enter walks the fields; in the address it goes to the register button.
    const QList<QWidget*> order = {edtEpName, edtLinkMan, edtPhone, edtTel, edtFax, edtEmail, edtPostAlcode, cbbTrade,
                                   edtManager, edtAddress};
    for (int i = 0; i + 1 < order.size(); ++i)
        if (auto* e = qobject_cast<QLineEdit*>(order[i]))
            connect(e, &QLineEdit::returnPressed, this, [next = order[i + 1]] { next->setFocus(); });
    connect(edtAddress, &QLineEdit::returnPressed, this, [this] { btnOK->setFocus(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void Tfrm_RegInfo::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!loaded_) {
        loaded_ = true;
        FormShow();
    }
}

void Tfrm_RegInfo::FormShow()
{
    Guarded("Tfrm_RegInfo.FormShow", [&] {
        if (mode_ != 0 || !DM)
            return;
        TRegProfile p;
        if (!LoadAccountInfo(DM->MainCon, LoginState().CurrentUser, p))
            return;
        edtEpName->setText(p.EpName);
        edtAddress->setText(p.Address);
        edtLinkMan->setText(p.LinkMan);
        edtPhone->setText(p.Phone);
        edtTel->setText(p.Tel);
        edtFax->setText(p.Fax);
        edtEmail->setText(p.Email);
        edtPostAlcode->setText(p.PostCode);
        // The stored trade is trimmed: "印刷出版 " is found by its trimmed text too.
        int index = -1;
        for (int i = 0; i < cbbTrade->count(); ++i)
            if (cbbTrade->itemText(i).trimmed() == p.Trade)
                index = i;
        cbbTrade->setCurrentIndex(index);
        edtManager->setText(p.Manager);
    });
}

TRegProfile Tfrm_RegInfo::Profile() const
{
    TRegProfile p;
    p.EpName = edtEpName->text();
    p.Address = edtAddress->text();
    p.LinkMan = edtLinkMan->text();
    p.Phone = edtPhone->text();
    p.Tel = edtTel->text();
    p.Fax = edtFax->text();
    p.Email = edtEmail->text();
    p.PostCode = edtPostAlcode->text();
    p.Trade = cbbTrade->currentText();
    p.Manager = edtManager->text();
    return p;
}

void Tfrm_RegInfo::btnOKClick()
{
    Guarded("Tfrm_RegInfo.cxButton1Click all", [&] {
        const TRegProfile p = Profile();
        const TRegCheck check = CheckRegProfile(p);
        if (!check.Ok()) {
            ShowMsg(check.Message, QStringLiteral("提示"), mtWarning, mbOK, this);
            QLineEdit* focus = check.Focus == TRegField::EpName    ? edtEpName
                               : check.Focus == TRegField::LinkMan ? edtLinkMan
                               : check.Focus == TRegField::Phone   ? edtPhone
                               : check.Focus == TRegField::Tel     ? edtTel
                                                                   : edtManager;
            focus->setFocus();
            return;
        }
        if (!SmsApi)
            return;
        QString refusal;
        {
            THourglass wait;
            refusal = RegisterEnterprise(*SmsApi, p);
        }
        if (!refusal.isEmpty()) {
            ShowMsg(refusal, QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        registered_ = true;
        try {
            SaveAccountInfo(DM ? DM->MainCon : QSqlDatabase(), LoginState().CurrentUser, LoginState().CurrentPassword, p, LoginState().ServiceCode);
        } catch (const std::exception& e) {
            // The registration at the gateway stands.
            const QString msg = QString::fromUtf8(e.what());
            WriteErrorLog(QStringLiteral("Tfrm_RegInfo.cxButton1Click insert Error ") + msg);
            ShowMsg(msg, QStringLiteral("提示"), mtError, mbOK, this);
        }
        ShowMsg(QStringLiteral("企业信息修改完成！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        accept();
    });
}

void Tfrm_RegInfo::btnCancelClick()
{
    // Escape and the close box reject without asking: in mode 1 that is a refusal.
    if (mode_ != 1) {
        reject();
        return;
    }
    if (ShowMsg(QStringLiteral("您还没有完成账户注册，是否退出系统？"), QStringLiteral("提示"), mtConfirmation,
                mbOKCancel, this) == mrOk)
        reject();
}

bool ShowRegInfo(bool& registered, int mode)
{
    Tfrm_RegInfo dlg(mode);
    const bool ok = ExecDialog(dlg) == QDialog::Accepted;
    if (ok)
        registered = dlg.Registered();
    return ok;
}
