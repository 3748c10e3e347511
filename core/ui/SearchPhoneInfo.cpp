#include "core/ui/SearchPhoneInfo.h"

#include "core/DM.h"
#include "core/DataMaintenance.h"
#include "core/Guard.h"
#include "core/PhoneDbUpdate.h"
#include "core/Schema.h"
#include "core/ui/ShowMsg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kMissing = QStringLiteral("手机归属地数据库不存在或已损坏，请先使用“手机归属地下载”下载。");
}

Tfrm_SearchPhoneInfo::Tfrm_SearchPhoneInfo(int mode, const QString& number, QWidget* parent)
    : Tfrm_Basic(parent), mode_(mode), number_(number)
{
    setObjectName(QStringLiteral("frm_SearchPhoneInfo"));
    setWindowTitle(QStringLiteral("手机归属地查询"));
    auto* v = new QVBoxLayout(this);
    auto* in = new QGroupBox(QStringLiteral("手机号码信息"), this);
    auto* ig = new QGridLayout(in);
    cxTextEdit1 = new QLineEdit(in);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setMaxLength(11);
    // Digits only, typed or pasted.
    cxTextEdit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), cxTextEdit1));
    ig->addWidget(new QLabel(QStringLiteral("手机号码"), in), 0, 0);
    ig->addWidget(cxTextEdit1, 0, 1);
    v->addWidget(in);
    auto* out = new QGroupBox(QStringLiteral("手机归属地信息"), this);
    auto* og = new QGridLayout(out);
    cxTextEdit2 = new QLineEdit(out);
    cxTextEdit2->setReadOnly(true);
    cxTextEdit3 = new QLineEdit(out);
    cxTextEdit3->setReadOnly(true);
    og->addWidget(new QLabel(QStringLiteral("归属省份"), out), 0, 0);
    og->addWidget(cxTextEdit2, 0, 1);
    og->addWidget(new QLabel(QStringLiteral("归属城市"), out), 1, 0);
    og->addWidget(cxTextEdit3, 1, 1);
    v->addWidget(out);
    auto* row = new QHBoxLayout;
    btnFind = new QPushButton(QStringLiteral("查询[&F]"), this);
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnFind->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(btnFind);
    row->addWidget(btnCancel);
    v->addLayout(row);
    connect(cxTextEdit1, &QLineEdit::returnPressed, this, [this] { btnFindClick(); });
    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_SearchPhoneInfo.cxButton2Click", [&] { reject(); });
    });
    try {
        if (!DM)
            throw EDbError(kMissing);
        DM->OpenTelAddr();
        open_ = true;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfrm_SearchPhoneInfo.FormCreate Error ") + QString::fromUtf8(e.what()));
    }
}

Tfrm_SearchPhoneInfo::~Tfrm_SearchPhoneInfo()
{
    // Closed however the dialog closes.
    if (DM)
        DM->CloseTelAddr();
}

void Tfrm_SearchPhoneInfo::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    // A box opened while the dialog is still being shown leaves it unlaid and unpainted
    // behind the box: the first answer comes once the dialog is on screen.
    QTimer::singleShot(0, this, [this] {
        if (!open_)
            ShowMsg(kMissing, QStringLiteral("提示"), mtError, mbOK, this);
        if (mode_ == 1)
            Guarded("Tfrm_SearchPhoneInfo.FormShow", [&] {
                cxTextEdit1->setText(number_.trimmed().left(11));
                if (open_)
                    btnFindClick();
            });
    });
}

void Tfrm_SearchPhoneInfo::btnFindClick()
{
    Guarded("Tfrm_SearchPhoneInfo.cxButton1Click", [&] {
        const QString why = CheckLookupNumber(cxTextEdit1->text());
        if (!why.isEmpty()) {
            ShowMsg(why, QStringLiteral("提示"), mtWarning, mbOK, this);
            cxTextEdit1->setFocus();
            return;
        }
        if (!open_) {
            ShowMsg(kMissing, QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        QString province, city;
        bool found = false;
        try {
            found = LookupPhoneSegment(QSqlDatabase::database(TelAddrConName, false), cxTextEdit1->text(), province, city);
        } catch (const EDbError& e) {
            // A file that does not answer within its bounds is not asked again.
            WriteErrorLog(QStringLiteral("Tfrm_SearchPhoneInfo.cxButton1Click Error ") + e.Message());
            open_ = false;
            if (DM)
                DM->CloseTelAddr();
            ShowMsg(kMissing, QStringLiteral("提示"), mtError, mbOK, this);
            return;
        }
        if (found) {
            cxTextEdit2->setText(province);
            cxTextEdit3->setText(city);
        }
    });
}

void ShowSearchPhoneInfo(int mode, const QString& number)
{
    Tfrm_SearchPhoneInfo dlg(mode, number);
    ExecDialog(dlg);
}
