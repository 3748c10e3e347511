#include "messaging/ui/SendDialogs.h"

#include "core/Guard.h"
#include "core/Public.h"
#include "core/SheetUnknownNote.h"
#include "core/XlsCutNote.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/ui/SendSmsLists.h"
#include "platform/XlsWriter.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kPhoneField = QStringLiteral("手机号码");
std::function<QDateTime()> g_clock;

QDateTime Now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }


}  // namespace

void SetSmsTimeClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }
QDateTime SmsTimeNow() { return Now(); }

// ---------------------------------------------------------------- input phone

Tfrm_InputPhone::Tfrm_InputPhone(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_InputPhone"));
    setWindowTitle(QStringLiteral("多号码输入"));
    auto* box = new QGroupBox(QStringLiteral("手机号码录入信息"), this);
    mmoTelPhoneLst = new QPlainTextEdit(box);
    mmoTelPhoneLst->setObjectName(QStringLiteral("mmoTelPhoneLst"));
    mmoTelPhoneLst->installEventFilter(this);
    mmoTelPhoneLst->setTabChangesFocus(true);
    auto* hint = new QLabel(QStringLiteral("说明：每行输入一个号码；小灵通号码请在号码前加区号；小灵通号码不能接收长短信。"), box);
    hint->setWordWrap(true);
    auto* bl = new QVBoxLayout(box);
    bl->addWidget(mmoTelPhoneLst);
    bl->addWidget(hint);
    QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(box);
    l->addLayout(buttons);
    resize(360, 400);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool Tfrm_InputPhone::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mmoTelPhoneLst && event->type() == QEvent::KeyPress &&
        !NumberKeyAllowed(static_cast<QKeyEvent*>(event), true))
        return true;
    return Tfrm_Basic::eventFilter(watched, event);
}

void Tfrm_InputPhone::btnOKClick()
{
    Guarded("Tfrm_InputPhone.btnOKClick", [&] {
        if (mmoTelPhoneLst->toPlainText().isEmpty()) {
            ShowMsg(QStringLiteral("请输入号码！"), QStringLiteral("提示"), mtWarning, mbOK, this);
            mmoTelPhoneLst->setFocus();
            return;
        }
        ParseInputPhone(mmoTelPhoneLst->toPlainText(), MobileResult, PhsResult);
        if (!MobileResult.isEmpty() || !PhsResult.isEmpty()) {
            accept();
            return;
        }
        ShowMsg(QStringLiteral("请输入合法的手机或小灵通号码！"), QStringLiteral("提示"), mtWarning, mbOK, this);
        mmoTelPhoneLst->setFocus();
        MobileResult.clear();
        PhsResult.clear();
    });
}

bool ShowInputPhone(QStringList& mobile, QStringList& phs)
{
    Tfrm_InputPhone dlg;
    if (ExecDialog(dlg) != QDialog::Accepted)
        return false;
    mobile = dlg.MobileResult;
    phs = dlg.PhsResult;
    return true;
}

// ---------------------------------------------------------------- excel phone

Tfrm_ExcelPhone::Tfrm_ExcelPhone(int mode, const QString& fileName, QWidget* parent)
    : Tfrm_Basic(parent), mode_(mode), fileName_(fileName)
{
    reader_.setPump(PaintWhileBusy);
    setObjectName(QStringLiteral("frm_ExcelPhone"));
    setWindowTitle(QStringLiteral("导入Excel文件"));
    auto* sheetBox = new QGroupBox(QStringLiteral("请选择要导入的表单"), this);
    cxTabControl1 = new QTabBar(sheetBox);
    cxTabControl1->setObjectName(QStringLiteral("cxTabControl1"));
    cxListView1 = new TSheetMappingList("Tfrm_ExcelPhone", {QStringLiteral("字段名称")}, sheetBox);
    cxListView1->SetFields({{kPhoneField, {}}});
    cxComboBox1 = cxListView1->Chooser();
    auto* sl = new QVBoxLayout(sheetBox);
    sl->addWidget(cxTabControl1);
    sl->addWidget(cxListView1);
    cxCheckBox1 = new QCheckBox(QStringLiteral("设置文件第一行数据为标题"), this);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    cxButton1 = new QPushButton(QStringLiteral("导入[&I]"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton2 = new QPushButton(QStringLiteral("取消[&C]"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cxCheckBox1);
    bottom->addStretch();
    bottom->addWidget(cxButton1);
    bottom->addWidget(cxButton2);
    auto* l = new QVBoxLayout(this);
    l->addWidget(sheetBox);
    l->addLayout(bottom);
    resize(560, 380);

    connect(cxTabControl1, &QTabBar::currentChanged, this, [this](int i) {
        if (shown_)
            LoadSheet(i);
    });
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(cxButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_ExcelPhone::showEvent(QShowEvent* e)
{
    Tfrm_Basic::showEvent(e);
    if (!shown_)
        FormShow();
}

void Tfrm_ExcelPhone::FormShow()
{
    Guarded("Tfrm_ExcelPhone.FormShow", [&] {
        shown_ = true;
        THourglass wait;
        if (!reader_.open(fileName_, TSheetLoad::Head)) {
            ShowMsg(reader_.errorText(), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        const QSignalBlocker block(cxTabControl1);
        for (const QString& name : reader_.sheetNames())
            cxTabControl1->addTab(name);
        cxTabControl1->setCurrentIndex(0);
        LoadSheet(0);
    });
}

void Tfrm_ExcelPhone::LoadSheet(int index)
{
    Guarded("Tfrm_ExcelPhone.cxTabControl1Change", [&] {
        cxListView1->ClearColumns();
        if (!reader_.isOpen())
            return;
        if (!reader_.selectSheet(index)) {
            ShowMsg(reader_.errorText(), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        for (const TExcelPhoneColumn& c : ExcelPhoneColumns(reader_))
            cxListView1->AddColumn(c.Caption, c.FieldName, c.FirstValue, c.Column);
        if (cxListView1->topLevelItemCount() > 0)
            cxListView1->setCurrentItem(cxListView1->topLevelItem(0));
    });
}

void Tfrm_ExcelPhone::cxListView1MouseDown(QTreeWidgetItem* item) { cxListView1->RowClicked(item); }

void Tfrm_ExcelPhone::cxComboBox1Exit() { cxListView1->CommitChooser(); }

void Tfrm_ExcelPhone::cxButton1Click()
{
    Guarded("Tfrm_ExcelPhone.cxButton1Click", [&] {
        cxListView1->CommitChooser(true);
        int bad = -1;
        const QString refusal = cxListView1->Refusal(&bad);
        if (!refusal.isEmpty()) {
            ShowMsg(refusal, QStringLiteral("提示"), mtWarning, mbOK, this);
            cxListView1->setFocus();
            if (bad >= 0)
                cxListView1->setCurrentItem(cxListView1->topLevelItem(bad));
            return;
        }
        int column = 0;
        for (int i = 0; i < cxListView1->topLevelItemCount(); ++i)
            if (cxListView1->IsChecked(i))
                column = cxListView1->topLevelItem(i)->data(0, Qt::UserRole).toInt();
        THourglass wait;
        if (!ExcelPhoneNumbers(reader_, column, cxCheckBox1->isChecked(), MobileResult, PhsResult)) {
            ShowMsg(reader_.errorText(), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        if (mode_ == 2)
            PhsResult.clear();  // the long-SMS form takes mobile numbers only
        const QString note = WithUnknownCellsNote(QString(), reader_, QStringLiteral("Tfrm_ExcelPhone.cxButton1Click"));
        if (!note.isEmpty())
            ShowMsg(note, QStringLiteral("提示"), mtInformation, mbOK, this);
        accept();
    });
}

bool ShowExcelPhone(int mode, const QString& fileName, QStringList& mobile, QStringList& phs)
{
    Tfrm_ExcelPhone dlg(mode, fileName);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return false;
    mobile = dlg.MobileResult;
    phs = dlg.PhsResult;
    return true;
}

// ---------------------------------------------------------------- timed send

QHBoxLayout* NewHourMinuteRow(QWidget* parent, QComboBox*& hour, QComboBox*& minute)
{
    hour = new QComboBox(parent);
    hour->setObjectName(QStringLiteral("cxComboBox1"));
    for (int h = 0; h < 24; ++h)
        hour->addItem(QString::number(h));
    minute = new QComboBox(parent);
    minute->setObjectName(QStringLiteral("cxComboBox2"));
    for (int m = 0; m < 60; ++m)
        minute->addItem(QString::number(m));
    auto* row = new QHBoxLayout;
    row->addWidget(hour);
    row->addWidget(new QLabel(QStringLiteral("时"), parent));
    row->addWidget(minute);
    row->addWidget(new QLabel(QStringLiteral("分"), parent));
    row->addStretch();
    return row;
}

Tfrm_SmsTime::Tfrm_SmsTime(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_SmsTime"));
    setWindowTitle(QStringLiteral("定时发送时间设置"));
    RzCalendar1 = new QCalendarWidget(this);
    RzCalendar1->setObjectName(QStringLiteral("RzCalendar1"));
    RzCalendar1->setSelectedDate(Now().date());
    QHBoxLayout* timeRow = NewHourMinuteRow(this, cxComboBox1, cxComboBox2);
    rbSendNow = new QRadioButton(QStringLiteral("立即发送"), this);
    rbSendNow->setObjectName(QStringLiteral("rbSendNow"));
    rbSendNow->setChecked(true);
    rbDraft = new QRadioButton(QStringLiteral("转存草稿箱"), this);
    rbDraft->setObjectName(QStringLiteral("rbDraft"));
    cxLabel3 = new QLabel(this);
    cxLabel3->setObjectName(QStringLiteral("cxLabel3"));
    QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(rbSendNow);
    modeRow->addWidget(rbDraft);
    modeRow->addStretch();
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(new QLabel(QStringLiteral("当前定时时间："), this));
    labelRow->addWidget(cxLabel3);
    labelRow->addStretch();
    auto* l = new QVBoxLayout(this);
    l->addWidget(RzCalendar1);
    l->addLayout(timeRow);
    l->addLayout(modeRow);
    l->addLayout(labelRow);
    l->addLayout(buttons);

    connect(RzCalendar1, &QCalendarWidget::selectionChanged, this, [this] { timeChanged(); });
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this, [this] { timeChanged(); });
    connect(cxComboBox2, &QComboBox::currentIndexChanged, this, [this] { timeChanged(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        Mode = 0;
        reject();
    });
    timeChanged();
}

QDateTime Tfrm_SmsTime::ChosenTime() const
{
    return SmsTimeOf(RzCalendar1->selectedDate(), cxComboBox1->currentIndex(), cxComboBox2->currentIndex());
}

void Tfrm_SmsTime::timeChanged()
{
    Guarded("Tfrm_SmsTime.cxComboBox1PropertiesChange", [&] {
        cxLabel3->setText(ChosenTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    });
}

void Tfrm_SmsTime::btnOKClick()
{
    Guarded("Tfrm_SmsTime.btnOKClick", [&] {
        const QDateTime t = ChosenTime();
        if (!SmsTimeAllowed(t, Now())) {
            ShowMsg(QStringLiteral("您设置的定时日期不能发送"), QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        Mode = rbDraft->isChecked() ? 3 : 1;
        TimeText = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        accept();
    });
}

bool ShowSmsTime(QString& timeText, int& mode)
{
    Tfrm_SmsTime dlg;
    const bool ok = ExecDialog(dlg) == QDialog::Accepted && dlg.Mode > 0;
    mode = ok ? dlg.Mode : 0;
    timeText = ok ? dlg.TimeText : QString();
    return ok;
}

// ---------------------------------------------------------------- preview

Tfrm_SmsPreview::Tfrm_SmsPreview(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_SmsPreview"));
    setWindowTitle(QStringLiteral("短信预览"));
    cxGrid1 = new QTableWidget(0, 3, this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setHorizontalHeaderLabels({QStringLiteral("姓名"), QStringLiteral("号码"), QStringLiteral("短信内容")});
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    lblFooter = new QLabel(this);
    lblFooter->setObjectName(QStringLiteral("lblFooter"));
    auto* memoBox = new QGroupBox(QStringLiteral("  短信内容"), this);
    cxMemo1 = new QPlainTextEdit(memoBox);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->setReadOnly(true);
    auto* ml = new QVBoxLayout(memoBox);
    ml->addWidget(cxMemo1);
    cxButton1 = new QPushButton(QStringLiteral("导出[&O]"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    btnSend = new QPushButton(QStringLiteral("发送[&O]"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxButton1);
    buttons->addStretch();
    buttons->addWidget(btnSend);
    buttons->addWidget(btnCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(cxGrid1, 3);
    l->addWidget(lblFooter);
    l->addWidget(memoBox, 1);
    l->addLayout(buttons);
    resize(640, 480);
    SetMessages({});

    connect(cxGrid1, &QTableWidget::cellClicked, this, [this](int row, int) {
        Guarded("Tfrm_SmsPreview.cxGrid1DBTableView1CellClick", [&] {
            const QTableWidgetItem* it = cxGrid1->item(row, 2);
            cxMemo1->setPlainText(it ? it->text() : QString());
        });
    });
    connect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    connect(btnSend, &QPushButton::clicked, this, [this] {
        PreviewResult = 1;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        PreviewResult = 2;
        reject();
    });
}

void Tfrm_SmsPreview::SetMessages(const QList<TPersonalSms>& messages)
{
    cxGrid1->setRowCount(0);
    cxGrid1->setRowCount(int(messages.size()));
    for (int i = 0; i < messages.size(); ++i) {
        // The table's fields hold 50 and 20 characters.
        cxGrid1->setItem(i, 0, new QTableWidgetItem(messages[i].Name.trimmed().left(50)));
        cxGrid1->setItem(i, 1, new QTableWidgetItem(messages[i].Number.trimmed().left(20)));
        cxGrid1->setItem(i, 2, new QTableWidgetItem(messages[i].Text.trimmed()));
    }
    lblFooter->setText(messages.isEmpty() ? QStringLiteral("无数据")
                                          : QStringLiteral("共有%1条短信").arg(messages.size()));
}

int Tfrm_SmsPreview::RowCount() const { return cxGrid1->rowCount(); }

bool Tfrm_SmsPreview::ExportTo(const QString& path, QString* error, int* cutCells) const
{
    QList<QVariantList> rows;
    for (int r = 0; r < cxGrid1->rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < 3; ++c) {
            const QTableWidgetItem* it = cxGrid1->item(r, c);
            row << (it ? it->text() : QString());
        }
        rows << row;
    }
    return ExportGridToXls(path, {QStringLiteral("姓名"), QStringLiteral("号码"), QStringLiteral("短信内容")}, rows,
                           error, QStringLiteral("Sheet1"), cutCells);
}

void Tfrm_SmsPreview::cxButton1Click()
{
    Guarded("Tfrm_SmsPreview.cxButton1Click", [&] {
        // Proposed where the user's files are, not in the data folder.
        const QString path = ChooseSaveFile(
            this, QString(), QStringLiteral("数据库文件（*.XLS） (*.XLS)"), QString(),
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmm")) + QStringLiteral(".XLS"));
        if (path.isEmpty())
            return;
        QString err;
        int cut = 0;
        if (!ExportTo(path, &err, &cut)) {
            // A failed write is said, not passed over.
            WriteErrorLog(QStringLiteral("Tfrm_SmsPreview.cxButton1Click Error ") + err);
            ShowMsg(err, QStringLiteral("提示"), mtWarning, mbOK, this);
            return;
        }
        ShowMsg(WithCutCellsNote(QStringLiteral("导出成功！"), cut, QStringLiteral("Tfrm_SmsPreview.cxButton1Click"), path),
                QStringLiteral("提示"), mtInformation, mbOK, this);
    });
}

bool NumberKeyAllowed(const QKeyEvent* k, bool allowComma)
{
    const int key = k->key();
    if (k->modifiers() & Qt::ControlModifier)
        return key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X || key == Qt::Key_A || key == Qt::Key_Z;
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return true;  // editing, focus moves and closing stay the keyboard's
    default:
        break;
    }
    const QString t = k->text();
    if (t.isEmpty())
        return true; // navigation keys type nothing
    return t.size() == 1 && (t[0].isDigit() || (allowComma && t[0] == u','));
}
