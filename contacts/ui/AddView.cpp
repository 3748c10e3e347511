/*
 * Runs a modal dialog that takes a view name and a default flag and saves a new grid view through
 * TGridViewStore. The save handler checks the trimmed name, records IsDefault and stores the view,
 * putting the returned id in NewViewId. It accepts the dialog only after the store call succeeds;
 * a store error is reported and the dialog stays open. Cancel rejects without touching the store.
 * ShowAddView runs the dialog and returns the outcome together with the flag.
 */
#include "contacts/ui/AddView.h"

#include "contacts/ContactsSql.h"
#include "contacts/GridViews.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_AddView::Tfrm_AddView(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_AddView");
    setWindowTitle(QStringLiteral("添加新视图"));
    auto* box = new QGroupBox(QStringLiteral("视图信息"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("视图名称"), box));
    cxTextEdit1 = new QLineEdit(box);
    cxTextEdit1->setObjectName("cxTextEdit1");
    row->addWidget(cxTextEdit1);
    auto* inner = new QVBoxLayout(box);
    inner->addLayout(row);
    cxCheckBox1 = new QCheckBox(QStringLiteral("默认视图"), box);
    cxCheckBox1->setObjectName("cxCheckBox1");
    inner->addWidget(cxCheckBox1);
    cxButton1 = new QPushButton(QStringLiteral("保存[&S]"), this);
    cxButton1->setObjectName("cxButton1");
    cxButton2 = new QPushButton(QStringLiteral("取消[&C]"), this);
    cxButton2->setObjectName("cxButton2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(box);
    main->addLayout(buttons);
    // The save handler runs inside Guarded, labelled with the form and handler name; cancel needs
    // no guard because reject only closes the dialog.
    connect(cxButton1, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AddView.cxButton1Click", [this] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { reject(); });
}

void Tfrm_AddView::cxButton1Click()
{
    // Because the text is trimmed, a name of only spaces counts as empty, so the warning is shown
    // and focus returns to the field.
    const QString name = cxTextEdit1->text().trimmed();
    if (name.isEmpty()) {
        ShowMsg(EmptyViewNameMsg, QStringLiteral("提示"), mtWarning, mbOK, this);
        cxTextEdit1->setFocus();
        return;
    }
    // IsDefault is set before the store call, so it keeps the checkbox state even if the save
    // fails and the user then cancels.
    IsDefault = cxCheckBox1->isChecked();
    try {
        NewViewId = TGridViewStore(ContactsMainDb()).AddView(name, IsDefault);
    } catch (const std::exception& e) {
        // Closing with OK here would make the caller pick an older view as the new one.
        ReportContactsError("Tfrm_AddView.cxButton1Click", ErrorText(e));
        return;
    }
    // Accept is reached only after AddView returns, so a true result from ShowAddView always means
    // a view was stored.
    accept();
}

bool ShowAddView(bool& isDefault)
{
    Tfrm_AddView f;
    const bool ok = ExecDialog(f) == QDialog::Accepted;
    // The flag is copied even when the dialog was cancelled, so callers should read isDefault only
    // when true is returned; NewViewId is not passed back.
    isDefault = f.IsDefault;
    return ok;
}
