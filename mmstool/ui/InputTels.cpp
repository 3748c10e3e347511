#include "mmstool/ui/InputTels.h"

#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsRecipients.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zimbrel {

TfrmInputTels::TfrmInputTels(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmInputTels"));
    setWindowTitle(QStringLiteral("多号码输入"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("手机号码："), this));
    mmoTelsLst = new QPlainTextEdit(this);
    v->addWidget(mmoTelsLst, 1);
    lblHint = new QLabel(QStringLiteral("注意：每行输入一个号码（回车分开）"), this);
    v->addWidget(lblHint);
    auto* h = new QHBoxLayout;
    h->addStretch();
    btnOK = new QPushButton(QStringLiteral("确定[&O]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    h->addWidget(btnOK);
    h->addWidget(btnCancel);
    v->addLayout(h);
    resize(320, 400);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmInputTels::btnOKClick()
{
    if (mmoTelsLst->toPlainText().isEmpty()) {
        ShowMsg(QStringLiteral("请输入手机号码！"), QStringLiteral("提示"), mtInformation, mbOK, this);
        return;
    }
    {
        THourglass busy;
        lblHint->setText(SiftingText);
        Numbers = InputTels(mmoTelsLst->toPlainText());
    }
    accept();
}

bool ShowInputTels(QStringList* numbers)
{
    TfrmInputTels f;
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    *numbers = f.Numbers;
    return true;
}

} // namespace Zimbrel
