/*
 * Dialog for adding a custom holiday: a name of up to 50 characters and three combo boxes filled
 * from the holiday caption lists. Save passes the name and the three current indices to
 * THolidayStore::AddCustom. A refusal text or an exception keeps the dialog open with what was
 * typed, and an empty result accepts it. ShowAddHoliday runs the dialog modally and returns
 * whether it was accepted.
 */
#include "tasks/ui/AddHoliday.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "tasks/HolidayManage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_AddHoliday::Tfrm_AddHoliday(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_AddHoliday"));
    setWindowTitle(QStringLiteral("添加自定义节日"));
    auto* box = new QGroupBox(QStringLiteral("自定义节日信息"), this);
    cxTextEdit1 = new QLineEdit(box);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setMaxLength(50);
    cxComboBox1 = new QComboBox(box);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems(HolidayKindCaptions());
    cxComboBox2 = new QComboBox(box);
    cxComboBox2->setObjectName(QStringLiteral("cxComboBox2"));
    cxComboBox2->addItems(HolidayMonthCaptions());
    cxComboBox3 = new QComboBox(box);
    cxComboBox3->setObjectName(QStringLiteral("cxComboBox3"));
    cxComboBox3->addItems(HolidayDayCaptions());
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("节日名称"), box), 0, 0);
    g->addWidget(cxTextEdit1, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("节日配置"), box), 1, 0);
    g->addWidget(cxComboBox1, 1, 1);
    g->addWidget(cxComboBox2, 1, 2);
    g->addWidget(cxComboBox3, 1, 3);

    btnSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(box);
    main->addLayout(buttons);

    // Save runs inside Guarded under its log name; Cancel rejects directly.
    connect(btnSave, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddHoliday.btnSaveClick", [this] { btnSaveClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// The combo indices go to AddCustom as they are, so the order of the caption lists has to match
// what AddCustom expects. An empty refusal means the holiday was saved.
void Tfrm_AddHoliday::btnSaveClick()
{
    QString refusal;
    try {
        refusal = THolidayStore(ContactsMainDb())
                      .AddCustom(cxTextEdit1->text(), cxComboBox1->currentIndex(), cxComboBox2->currentIndex(),
                                 cxComboBox3->currentIndex());
    } catch (const std::exception& e) {
        // The dialog stays open with what was typed.
        ReportContactsError("Tfrm_AddHoliday.cxButton1Click", ErrorText(e));
        return;
    }
    if (!refusal.isEmpty()) {
        ShowMsg(refusal, QStringLiteral("提示"), mtWarning, mbOK, this);
        // Focus goes back to the name, the field a refusal is most likely about.
        cxTextEdit1->setFocus();
        return;
    }
    accept();
}

bool ShowAddHoliday()
{
    Tfrm_AddHoliday f;
    return ExecDialog(f) == QDialog::Accepted;
}
