#include "core/ui/SignEntSet.h"

#include "core/Guard.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "core/SysSettings.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_SignEntSet::Tfrm_SignEntSet(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_SignEntSet"));
    setWindowTitle(QStringLiteral("企业签名设置"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("企业签名信息"), this);
    auto* g = new QGridLayout(box);
    cxTextEdit1 = new QLineEdit(box);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    auto* note = new QLabel(QStringLiteral("说明：企业签名最多字数为60个字！"), box);
    note->setStyleSheet(QStringLiteral("color: red;"));
    cxCheckBox1 = new QCheckBox(QStringLiteral("短信内容分页时,是否每页都加企业签名"), box);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    g->addWidget(new QLabel(QStringLiteral("企业签名"), box), 0, 0);
    g->addWidget(cxTextEdit1, 0, 1);
    g->addWidget(note, 1, 1);
    g->addWidget(cxCheckBox1, 2, 0, 1, 2);
    v->addWidget(box);
    auto* row = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnSave->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(btnSave);
    row->addWidget(btnCancel);
    v->addLayout(row);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    Guarded("Tfrm_SignEntSet.FormCreate", [&] {
        cxTextEdit1->setText(IniFile().ReadString(QStringLiteral("SysSet"), QStringLiteral("SignEnt"), QString()));
        cxCheckBox1->setChecked(IniFile().ReadBool(QStringLiteral("SysSet"), QStringLiteral("SignEntEv"), false));
    });
}

void Tfrm_SignEntSet::btnSaveClick()
{
    Guarded("Tfrm_SignEntSet.btnSaveClick", [&] {
        const QString why = CheckSignature(cxTextEdit1->text());
        if (!why.isEmpty()) {
            ShowMsg(why, QStringLiteral("提示"), mtWarning, mbOK, this);
            cxTextEdit1->setFocus();
            return;
        }
        IniFile().WriteString(QStringLiteral("SysSet"), QStringLiteral("SignEnt"), cxTextEdit1->text().trimmed());
        IniFile().WriteBool(QStringLiteral("SysSet"), QStringLiteral("SignEntEv"), cxCheckBox1->isChecked());
        accept();
    });
}

bool ShowSignEntSet()
{
    Tfrm_SignEntSet dlg;
    return ExecDialog(dlg) == QDialog::Accepted;
}
