#include "messaging/ui/ExcelSmsDialogs.h"

#include "core/DM.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/SheetUnknownNote.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendDialogs.h"
#include "messaging/ui/SendSmsLists.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
int warn(QWidget* parent, const QString& text)
{
    return ShowMsg(text, QStringLiteral("提示"), mtWarning, mbOK, parent);
}
} // namespace

// ---------------------------------------------------------------- import

Tfrm_ExcelSmsInsert::Tfrm_ExcelSmsInsert(const QString& fileName, TExcelSmsRows* target, QWidget* parent)
    : Tfrm_Basic(parent), fileName_(fileName), target_(target)
{
    reader_.setPump(PaintWhileBusy);
    setObjectName(QStringLiteral("frm_ExcelSmsInsert"));
    setWindowTitle(QStringLiteral("Excel导入"));
    cxListView2 = new QTreeWidget(this);
    cxListView2->setObjectName(QStringLiteral("cxListView2"));
    cxListView2->setRootIsDecorated(false);
    cxListView2->setHeaderLabels({QStringLiteral("表单名称")});
    cxListView2->setMaximumWidth(160);
    cxListView1 = new TSheetMappingList("Tfrm_ExcelSmsInsert", {QString()}, this);
    QList<TMappingField> fields;
    for (int f = 0; f < ExcelSmsFieldCaptions.size(); ++f)
        fields.append({ExcelSmsFieldCaptions[f], {QString::number(f)}});
    cxListView1->SetFields(fields);
    cxListView1->EmptyChooser = true;
    cxListView1->Accepting = [this](int item, int field) {
        QString message;
        if (import_.SetField(item, field, &message))
            return true;
        if (!message.isEmpty())
            warn(this, message);
        return false;
    };
    cxComboBox1 = cxListView1->Chooser();
    cxCheckBox1 = new QCheckBox(QStringLiteral("设置文件第一行数据为标题"), this);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    btnInsert = new QPushButton(QStringLiteral("导入[&I]"), this);
    btnInsert->setObjectName(QStringLiteral("btnInsert"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* lists = new QHBoxLayout;
    lists->addWidget(cxListView2);
    lists->addWidget(cxListView1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cxCheckBox1);
    bottom->addStretch();
    bottom->addWidget(btnInsert);
    bottom->addWidget(btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addLayout(lists, 1);
    l->addLayout(bottom);
    resize(640, 380);

    connect(cxListView2, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) {
        if (it)
            cxListView2Click(cxListView2->indexOfTopLevelItem(it));
    });
    connect(cxListView1, &TSheetMappingList::CheckChanged, this, [this](int item, bool on) { import_.SetChecked(item, on); });
    connect(btnInsert, &QPushButton::clicked, this, [this] { btnInsertClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_ExcelSmsInsert::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!shown_)
        FormShow();
}

void Tfrm_ExcelSmsInsert::FormShow()
{
    Guarded("Tfrm_ExcelSmsInsert.FormShow", [&] {
        shown_ = true;
        THourglass wait;
        if (!reader_.open(fileName_, TSheetLoad::Head)) {
            warn(this, reader_.errorText());
            return;
        }
        for (const QString& name : reader_.sheetNames())
            new QTreeWidgetItem(cxListView2, {name});
        if (cxListView2->topLevelItemCount() > 0) {
            cxListView2->setCurrentItem(cxListView2->topLevelItem(0));
            cxListView2Click(0);
        }
    });
}

void Tfrm_ExcelSmsInsert::cxListView2Click(int sheet)
{
    Guarded("Tfrm_ExcelSmsInsert.cxListView2Click", [&] {
        if (!reader_.isOpen() || sheet < 0)
            return;
        THourglass wait;
        cxListView1->CloseChooser();
        if (!reader_.selectSheet(sheet)) {
            import_ = TExcelSmsImport{};
            fillColumns();
            warn(this, reader_.errorText());
            return;
        }
        import_.Load(reader_);
        fillColumns();
    });
}

void Tfrm_ExcelSmsInsert::fillColumns()
{
    cxListView1->ClearColumns();
    for (const TExcelSmsColumn& c : import_.Columns)
        cxListView1->AddColumn(c.Caption, c.FirstValue, c.SecondValue);
}

void Tfrm_ExcelSmsInsert::cxListView1MouseDown(QTreeWidgetItem* item) { cxListView1->RowClicked(item); }

void Tfrm_ExcelSmsInsert::cxComboBox1Exit() { cxListView1->CommitChooser(); }

void Tfrm_ExcelSmsInsert::btnInsertClick()
{
    Guarded("Tfrm_ExcelSmsInsert.btnInsertClick", [&] {
        cxListView1->CommitChooser(true);
        int item = -1;
        switch (import_.Check(&item)) {
        case TExcelSmsImport::TCheck::Unmapped:
            warn(this, QStringLiteral("您所选的文件字段没有完全对应数据库字段"));
            cxListView1->setFocus();
            cxListView1->setCurrentItem(cxListView1->topLevelItem(item));
            return;
        case TExcelSmsImport::TCheck::NoneChecked:
            warn(this, QStringLiteral("您还没有选择文件字段！"));
            cxListView1->setFocus();
            return;
        case TExcelSmsImport::TCheck::Ok:
            break;
        }
        if (!reader_.isOpen())
            return;
        THourglass wait;
        // Read whole, then appended in one batch.
        QString error;
        const QList<TExcelSmsRow> rows = import_.ReadRows(reader_, cxCheckBox1->isChecked(), &skipped_, &error);
        if (!error.isEmpty()) {
            warn(this, error);
            return;
        }
        if (target_)
            target_->Append(rows);
        const QString note =
            WithUnknownCellsNote(QString(), reader_, QStringLiteral("Tfrm_ExcelSmsInsert.btnInsertClick"));
        if (!note.isEmpty())
            ShowMsg(note, QStringLiteral("提示"), mtInformation, mbOK, this);
        accept();
    });
}

bool ShowExcelSmsInsert(const QString& fileName, TExcelSmsRows* target)
{
    Tfrm_ExcelSmsInsert dlg(fileName.trimmed(), target);
    return ExecDialog(dlg) == QDialog::Accepted;
}

// ---------------------------------------------------------------- new message

Tfrm_ExcelNewPhone::Tfrm_ExcelNewPhone(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_ExcelNewPhone"));
    setWindowTitle(QStringLiteral("新短信"));
    auto* phoneBox = new QGroupBox(QStringLiteral("手机号码"), this);
    cxMemo1 = new QPlainTextEdit(phoneBox);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->installEventFilter(this);
    (new QVBoxLayout(phoneBox))->addWidget(cxMemo1);
    auto* textBox = new QGroupBox(QStringLiteral("短信内容"), this);
    cxMemo2 = new QPlainTextEdit(textBox);
    cxMemo2->setObjectName(QStringLiteral("cxMemo2"));
    (new QVBoxLayout(textBox))->addWidget(cxMemo2);
    auto* note = new QLabel(QStringLiteral("说明：多个号码用逗号（英文逗号）分隔,小灵通必须加区号\n"
                                           "例如：13800138000,13912345678,075512345678"),
                            this);
    note->setStyleSheet(QStringLiteral("color: blue;"));
    QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(phoneBox, 1);
    l->addWidget(textBox, 1);
    l->addWidget(note);
    l->addLayout(buttons);
    resize(420, 400);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool Tfrm_ExcelNewPhone::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxMemo1 && event->type() == QEvent::KeyPress
        && !NumberKeyAllowed(static_cast<QKeyEvent*>(event), true))
        return true;
    return Tfrm_Basic::eventFilter(watched, event);
}

void Tfrm_ExcelNewPhone::btnOKClick()
{
    Guarded("Tfrm_ExcelNewPhone.cxButton1Click", [&] {
        if (cxMemo1->toPlainText().trimmed().isEmpty()) {
            warn(this, QStringLiteral("手机号码不能为空！"));
            cxMemo1->setFocus();
            return;
        }
        if (cxMemo2->toPlainText().trimmed().isEmpty()) {
            warn(this, QStringLiteral("短信内容不能为空！"));
            cxMemo2->setFocus();
            return;
        }
        if (FilterPhone())
            accept();
    });
}

bool Tfrm_ExcelNewPhone::FilterPhone()
{
    bool ok = true;
    Guarded("Tfrm_ExcelNewPhone.FilterPhone", [&] {
        QString message;
        const QString bad = ExcelBadNumber(ExcelSplitNumbers(cxMemo1->toPlainText()), &message);
        if (message.isEmpty())
            return;
        cxMemo1->setFocus();
        const int at = int(cxMemo1->toPlainText().indexOf(bad));
        if (at >= 0) {
            QTextCursor c = cxMemo1->textCursor();
            c.setPosition(at);
            c.setPosition(at + int(bad.size()), QTextCursor::KeepAnchor);
            cxMemo1->setTextCursor(c);
        }
        warn(this, message);
        ok = false;
    });
    return ok;
}

bool ShowExcelNewPhone(QStringList& numbers, QString& text)
{
    Tfrm_ExcelNewPhone dlg;
    if (ExecDialog(dlg) != QDialog::Accepted)
        return false;
    numbers = ExcelSplitNumbers(dlg.cxMemo1->toPlainText());
    text = dlg.cxMemo2->toPlainText().trimmed();
    return true;
}

// ---------------------------------------------------------------- schedule time

Tfrm_ExcelSetTime::Tfrm_ExcelSetTime(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_ExcelSetTime"));
    setWindowTitle(QStringLiteral("设置定时"));
    RzCalendar1 = new QCalendarWidget(this);
    RzCalendar1->setObjectName(QStringLiteral("RzCalendar1"));
    btnClear = new QPushButton(QStringLiteral("清除"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnToday = new QPushButton(QStringLiteral("今天"), this);
    btnToday->setObjectName(QStringLiteral("btnToday"));
    QHBoxLayout* timeRow = NewHourMinuteRow(this, cxComboBox1, cxComboBox2);
    cxRadioButton1 = new QRadioButton(QStringLiteral("所选短信"), this);
    cxRadioButton1->setObjectName(QStringLiteral("cxRadioButton1"));
    cxRadioButton1->setChecked(true);
    cxRadioButton2 = new QRadioButton(QStringLiteral("全部短信"), this);
    cxRadioButton2->setObjectName(QStringLiteral("cxRadioButton2"));
    cxLabel3 = new QLabel(this);
    cxLabel3->setObjectName(QStringLiteral("cxLabel3"));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* calButtons = new QHBoxLayout;
    calButtons->addWidget(btnClear);
    calButtons->addWidget(btnToday);
    calButtons->addStretch();
    auto* whichRow = new QHBoxLayout;
    whichRow->addWidget(cxRadioButton1);
    whichRow->addWidget(cxRadioButton2);
    whichRow->addStretch();
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(new QLabel(QStringLiteral("当前定时时间："), this));
    labelRow->addWidget(cxLabel3);
    labelRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(RzCalendar1);
    l->addLayout(calButtons);
    l->addLayout(timeRow);
    l->addLayout(whichRow);
    l->addLayout(labelRow);
    l->addLayout(buttons);

    RzCalendar1->setSelectedDate(SmsTimeNow().date());
    connect(RzCalendar1, &QCalendarWidget::selectionChanged, this, [this] {
        cleared_ = false;
        cxComboBox1PropertiesChange();
    });
    connect(btnToday, &QPushButton::clicked, this, [this] {
        RzCalendar1->setSelectedDate(SmsTimeNow().date());
        cleared_ = false;
        cxComboBox1PropertiesChange();
    });
    connect(btnClear, &QPushButton::clicked, this, [this] {
        cleared_ = true;
        cxComboBox1PropertiesChange();
    });
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this, [this] { cxComboBox1PropertiesChange(); });
    connect(cxComboBox2, &QComboBox::currentIndexChanged, this, [this] { cxComboBox1PropertiesChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    cxComboBox1PropertiesChange();
}

QDateTime Tfrm_ExcelSetTime::ChosenTime() const
{
    if (cleared_)
        return QDateTime();
    return SmsTimeOf(RzCalendar1->selectedDate(), cxComboBox1->currentIndex(), cxComboBox2->currentIndex());
}

void Tfrm_ExcelSetTime::cxComboBox1PropertiesChange()
{
    Guarded("Tfrm_ExcelSetTime.cxComboBox1PropertiesChange", [&] {
        const QDateTime t = ChosenTime();
        cxLabel3->setText(t.isValid() ? t.toString(ShortDateFormat + QStringLiteral(" HH:mm:00")) : QString());
    });
}

void Tfrm_ExcelSetTime::btnOKClick()
{
    Guarded("Tfrm_ExcelSetTime.btnOKClick", [&] {
        const QDateTime t = ChosenTime();
        if (!SmsTimeAllowed(t, SmsTimeNow())) {
            warn(this, QStringLiteral("您设置的定时日期不能发送"));
            return;
        }
        Time = t;
        SelectedOnly = cxRadioButton1->isChecked();
        accept();
    });
}

bool ShowExcelSetTime(QDateTime& time, bool& selectedOnly)
{
    Tfrm_ExcelSetTime dlg;
    if (ExecDialog(dlg) != QDialog::Accepted)
        return false;
    time = dlg.Time;
    selectedOnly = dlg.SelectedOnly;
    return true;
}
