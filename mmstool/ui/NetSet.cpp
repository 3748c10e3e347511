#include "mmstool/ui/NetSet.h"

#include "core/Guard.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsLogin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zimbrel {

TfrmNetSet::TfrmNetSet(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmNetSet"));
    setWindowTitle(QStringLiteral("设置"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("网络设置"), this);
    auto* g = new QGridLayout(box);
    cbbType = new QComboBox(box);
    cbbType->addItems(NetTypeNames());
    edtAddress = new QLineEdit(box);
    edtPort = new QLineEdit(box);
    edtUserName = new QLineEdit(box);
    edtPassword = new QLineEdit(box);
    edtPassword->setEchoMode(QLineEdit::Password);
    const QStringList labels = {QStringLiteral("类型："), QStringLiteral("地址："), QStringLiteral("端口："),
                                QStringLiteral("用户名："), QStringLiteral("密码：")};
    const QList<QWidget*> fields = {cbbType, edtAddress, edtPort, edtUserName, edtPassword};
    for (int i = 0; i < fields.size(); ++i) {
        g->addWidget(new QLabel(labels[i], box), i, 0);
        g->addWidget(fields[i], i, 1);
    }
    v->addWidget(box);
    auto* h = new QHBoxLayout;
    btnNetTest = new QPushButton(QStringLiteral("测试[&T]"), this);
    btnSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    h->addWidget(btnNetTest);
    h->addStretch();
    h->addWidget(btnSave);
    h->addWidget(btnCancel);
    v->addLayout(h);

    LoadNetSettings();
    connect(cbbType, &QComboBox::activated, this, [this] { cbbTypeChange(); });
    connect(btnNetTest, &QPushButton::clicked, this, [this] { Guarded("TfrmNetSet.btnNetTestClick", [this] { btnNetTestClick(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Guarded("TfrmNetSet.btnSaveClick", [this] { btnSaveClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    // A test stands only for the values it ran with.
    for (QLineEdit* e : {edtAddress, edtPort, edtUserName, edtPassword})
        connect(e, &QLineEdit::textEdited, this, [this] { Tested = false; });
}

void TfrmNetSet::EnableEdits(bool on)
{
    for (QLineEdit* e : {edtAddress, edtPort, edtUserName, edtPassword})
        e->setEnabled(on);
}

void TfrmNetSet::LoadNetSettings()
{
    const TNetSettings s = Zimbrel::LoadNetSettings(QString());
    cbbType->setCurrentIndex(s.NetType);
    EnableEdits(s.NetType != 0);
    edtAddress->setText(s.NetAddress);
    edtPort->setText(s.NetPort);
    edtUserName->setText(s.NetUserName);
    edtPassword->setText(s.NetPassword);
}

void TfrmNetSet::cbbTypeChange()
{
    Tested = false;
    if (cbbType->currentIndex() == 0) {
        EnableEdits(false);
        for (QLineEdit* e : {edtAddress, edtPort, edtUserName, edtPassword})
            e->clear();
        return;
    }
    EnableEdits(true);
    const TNetSettings s = Zimbrel::LoadNetSettings(QStringLiteral("1080"));
    edtAddress->setText(s.NetAddress);
    edtPort->setText(s.NetPort);
    edtUserName->setText(s.NetUserName);
    edtPassword->setText(s.NetPassword);
}

TNetSettings TfrmNetSet::current() const
{
    TNetSettings s;
    s.NetType = cbbType->currentIndex();
    s.NetAddress = edtAddress->text().trimmed();
    s.NetPort = edtPort->text().trimmed();
    s.NetUserName = edtUserName->text().trimmed();
    s.NetPassword = edtPassword->text().trimmed();
    return s;
}

void TfrmNetSet::btnNetTestClick()
{
    TSms_API* api = MmsDM ? MmsDM->Api() : nullptr;
    if (!api)
        return;
    THourglass busy;
    btnNetTest->setEnabled(false);
    struct TEnable {
        QPushButton* b;
        ~TEnable() { b->setEnabled(true); }
    } enableAgain{btnNetTest};
    const TNetSettings s = current();
    if (s.NetType > 0) {
        if (s.NetAddress.isEmpty()) {
            ShowMsg(ProxyAddressMissingText, QStringLiteral("提示"), mtInformation, mbOK, this);
            return;
        }
        if (s.NetPort.isEmpty()) {
            ShowMsg(ProxyPortMissingText, QStringLiteral("提示"), mtInformation, mbOK, this);
            return;
        }
        if (!IsValidPort(s.NetPort)) {
            ShowMsg(ProxyPortInvalidText, QStringLiteral("提示"), mtInformation, mbOK, this);
            edtPort->setFocus();
            return;
        }
        ApplyProxy(*api, s);
    }
    if (!TestConnection(*api)) {
        ShowMsg(ConnectFailedText, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    ShowMsg(ConnectOkText, QStringLiteral("提示"), mtInformation, mbOK, this);
    Tested = true;
}

void TfrmNetSet::btnSaveClick()
{
    if (!Tested)
        btnNetTestClick();
    if (Tested) {
        const TNetSettings s = current();
        SaveNetSettings(s);
        if (s.NetType > 0 && MmsDM && MmsDM->Api())
            ApplyProxy(*MmsDM->Api(), s);
    }
    accept();
}

bool ShowNetSet()
{
    TfrmNetSet f;
    return ExecDialog(f) == QDialog::Accepted;
}

} // namespace Zimbrel
