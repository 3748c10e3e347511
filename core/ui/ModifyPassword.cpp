#include "core/ui/ModifyPassword.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/PasswordChange.h"
#include "core/SmsApi.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

TfrmModifyPassword::TfrmModifyPassword(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frmModifyPassword"));
    setWindowTitle(QStringLiteral("修改密码"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("账户密码信息"), this);
    auto* g = new QGridLayout(box);
    auto edit = [box](const char* name) {
        auto* e = new QLineEdit(box);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtOldPW = edit("edtOldPW");
    edtNewPW = edit("edtNewPW");
    edtChkPw = edit("edtChkPw");
    g->addWidget(new QLabel(QStringLiteral("旧密码"), box), 0, 0);
    g->addWidget(edtOldPW, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("新密码"), box), 1, 0);
    g->addWidget(edtNewPW, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("确认密码"), box), 2, 0);
    g->addWidget(edtChkPw, 2, 1);
    v->addWidget(box);
    QHBoxLayout* row = NewOkCancelRow(this, btnOK, btnCancel);
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    v->addLayout(row);

    connect(edtOldPW, &QLineEdit::returnPressed, this,
            [this] { Guarded("Tfrm_UpPossWord.cxTextEdit1KeyPress", [&] { edtNewPW->setFocus(); }); });
    connect(edtNewPW, &QLineEdit::returnPressed, this,
            [this] { Guarded("Tfrm_UpPossWord.cxTextEdit2KeyPress", [&] { edtChkPw->setFocus(); }); });
    connect(edtChkPw, &QLineEdit::returnPressed, this,
            [this] { Guarded("Tfrm_UpPossWord.cxTextEdit3KeyPress", [&] { btnOK->setFocus(); }); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmModifyPassword::btnOKClick()
{
    Guarded("TfrmModifyPassword.btnOKClick", [&] {
        const QString oldPw = edtOldPW->text().trimmed();
        const QString newPw = edtNewPW->text().trimmed();
        const QString confirm = edtChkPw->text().trimmed();
        const TPasswordCheck check = CheckPasswordChange(oldPw, newPw, confirm, LoginState().CurrentPassword);
        if (!check.Ok()) {
            ShowMsg(check.Message, QStringLiteral("提示"), mtInformation, mbOK, this);
            QLineEdit* focus = check.Focus == TPasswordField::Old   ? edtOldPW
                               : check.Focus == TPasswordField::New ? edtNewPW
                                                                     : edtChkPw;
            focus->setFocus();
            return;
        }
        if (!SmsApi)
            return;
        std::optional<THourglass> wait(std::in_place);
        btnOK->setEnabled(false);
        const TPasswordResult r = ChangePassword(*SmsApi, newPw);
        wait.reset();
        btnOK->setEnabled(true);
        const bool fine = r.Outcome == TPasswordOutcome::Changed || r.Outcome == TPasswordOutcome::Refused;
        ShowMsg(r.Message, QStringLiteral("提示"), fine ? mtInformation : mtWarning, mbOK, this);
        if (r.Outcome == TPasswordOutcome::Changed)
            accept();
    });
}

bool ShowModifyPassword()
{
    TfrmModifyPassword dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
