/*
 * A dialog that replaces text in one chosen contact column across the contacts. Enter moves the
 * focus through the field, find and replace boxes to OK, and OK calls ReplaceStr with the column
 * stored in the combo item's data and both texts trimmed. The dialog closes with accept even when
 * the replace fails, after the error has been logged and shown.
 */
#include "contacts/ui/FieldReplace.h"

#include "contacts/ContactsSql.h"
#include "contacts/FieldReplace.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_FieldReplace::Tfrm_FieldReplace(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_FieldReplace");
    setWindowTitle(QStringLiteral("替换"));
    auto* box = new QGroupBox(QStringLiteral("联系人信息替换"), this);
    auto* form = new QFormLayout(box);
    cxComboBox1 = new QComboBox(box);
    cxComboBox1->setObjectName("cxComboBox1");
    // The caption is shown, and the column name is kept as the item's data for cxButton1Click.
    for (const TReplaceField& f : ReplaceFields())
        cxComboBox1->addItem(f.caption, f.column);
    cxTextEdit1 = new QLineEdit(box);
    cxTextEdit1->setObjectName("cxTextEdit1");
    cxTextEdit2 = new QLineEdit(box);
    cxTextEdit2->setObjectName("cxTextEdit2");
    form->addRow(QStringLiteral("替换字段"), cxComboBox1);
    form->addRow(QStringLiteral("查找内容"), cxTextEdit1);
    form->addRow(QStringLiteral("替换为"), cxTextEdit2);
    cxButton1 = new QPushButton(QStringLiteral("确定"), this);
    cxButton1->setObjectName("cxButton1");
    cxButton2 = new QPushButton(QStringLiteral("取消"), this);
    cxButton2->setObjectName("cxButton2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(box);
    main->addLayout(buttons);
    for (QWidget* w : {static_cast<QWidget*>(cxComboBox1), static_cast<QWidget*>(cxTextEdit1),
                       static_cast<QWidget*>(cxTextEdit2)})
        w->installEventFilter(this);
    connect(cxButton1, &QPushButton::clicked, this,
            [this] { Guarded("Tfrm_FieldReplace.cxButton1Click", [this] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { reject(); });
}

bool Tfrm_FieldReplace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter moves the focus from field to find text to replace text and then to OK, and it is
        // swallowed so it does not press the default button early.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cxComboBox1)
                cxTextEdit1->setFocus();
            else if (watched == cxTextEdit1)
                cxTextEdit2->setFocus();
            else
                cxButton1->setFocus();
            return true;
        }
    }
    return Tfrm_Basic::eventFilter(watched, event);
}

void Tfrm_FieldReplace::cxButton1Click()
{
    const QString column = cxComboBox1->currentData().toString();
    try {
        // Both texts are trimmed, so leading and trailing spaces cannot be searched for or
        // inserted.
        ReplaceStr(ContactsMainDb(), column, cxTextEdit1->text().trimmed(), cxTextEdit2->text().trimmed());
    } catch (const std::exception& e) {
        ReportContactsError("Tfrm_FieldReplace.ReplaceStr", ErrorText(e));
    }
    // Reached after success and after a reported failure alike.
    accept();
}

void ShowFieldReplace()
{
    Tfrm_FieldReplace f;
    // The dialog result is dropped; callers reload either way.
    ExecDialog(f);
}
