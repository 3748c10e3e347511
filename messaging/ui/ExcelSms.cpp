/*
 * Dialog for sending SMS from a list of rows, each holding a phone number, a text and an optional
 * send time, kept in a TExcelSmsRows model shown by a single table. Rows come from file import,
 * from typed numbers that share one text, or from edits made in the grid. Every change in the row
 * count refreshes the footer, the no-data label and the total message count. Sending and drafting
 * go through a TSmsPipeline created on first use; its hooks drive the progress box and switch the
 * commands off while it runs. While the pipeline is busy, the dialog refuses to close.
 */
#include "messaging/ui/ExcelSms.h"

#include "core/Guard.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/ExcelSmsDialogs.h"
#include "messaging/ui/SendSms.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Qt file-dialog filter: a description followed by the patterns in parentheses that the dialog
// matches.
const char* const ImportFilter = "Excel文件(*.xls;*.xlsx);CSV文件(*.csv) (*.xls *.xlsx *.csv)";

// The time column: a date-and-time editor with week numbers whose value is posted at once.
class TDateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* e = new QDateTimeEdit(parent);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
        e->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        // Posts each change to the model at once rather than when the editor closes; the
        // const_cast is needed because createEditor is const while the commitData signal is not.
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this, e] {
            emit const_cast<TDateDelegate*>(this)->commitData(e);
        });
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* e = static_cast<QDateTimeEdit*>(editor);
        // Blocks dateTimeChanged while the model value is loaded, so filling the editor does not
        // post that value straight back.
        const QSignalBlocker block(e);
        e->setDateTime(index.data(Qt::EditRole).toDateTime());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Stores a QDateTime in the edit role, which is the type setEditorData reads back.
        model->setData(index, static_cast<QDateTimeEdit*>(editor)->dateTime(), Qt::EditRole);
    }
};

} // namespace

Tfrm_ExcelSms::Tfrm_ExcelSms(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_ExcelSms"));
    setWindowTitle(QStringLiteral("Excel 短信"));

    dxMemData1 = new TExcelSmsRows(this);
    cxGrid1DBTableView1 = new QTableView(this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setModel(dxMemData1);
    cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected at once, which the timing command uses to set many times in one
    // go.
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                         | QAbstractItemView::SelectedClicked);
    cxGrid1DBTableView1->setItemDelegateForColumn(TExcelSmsRows::ColDate, new TDateDelegate(cxGrid1DBTableView1));
    cxGrid1DBTableView1->setWordWrap(false);
    cxGrid1DBTableView1->verticalHeader()->setDefaultSectionSize(22);
    cxGrid1DBTableView1->horizontalHeader()->setSectionResizeMode(TExcelSmsRows::ColCon, QHeaderView::Stretch);
    cxGrid1DBTableView1->setColumnWidth(TExcelSmsRows::ColPhone, 130);
    cxGrid1DBTableView1->setColumnWidth(TExcelSmsRows::ColDate, 150);
    // The label sits on the grid's viewport and ignores the mouse, so clicks still reach the grid
    // beneath it.
    lblNoData = new QLabel(QStringLiteral("无数据"), cxGrid1DBTableView1->viewport());
    lblNoData->setObjectName(QStringLiteral("lblNoData"));
    lblNoData->setAlignment(Qt::AlignCenter);
    lblNoData->setAttribute(Qt::WA_TransparentForMouseEvents);
    (new QVBoxLayout(cxGrid1DBTableView1->viewport()))->addWidget(lblNoData);
    lblFooter = new QLabel(this);
    lblFooter->setObjectName(QStringLiteral("lblFooter"));

    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    // The combo's index is the page-tag option passed both to the count and to the pipeline.
    cxComboBox1->addItems(PageTagCaptions);
    cxLabel1 = new QLabel(this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    cxLabel8 = new QLabel(this);
    cxLabel8->setObjectName(QStringLiteral("cxLabel8"));
    cxLabel7 = new QLabel(this);
    cxLabel7->setObjectName(QStringLiteral("cxLabel7"));
    auto* note1 = new QLabel(QStringLiteral("Excel短信每次发送不允许超过500条！"), this);
    auto* note2 = new QLabel(QStringLiteral("注  意：中英文混排按中文处理"), this);
    for (QLabel* l : {note1, note2})
        l->setStyleSheet(QStringLiteral("color: #c00000;"));

    cxGroupBox4 = new QGroupBox(this);
    cxGroupBox4->setObjectName(QStringLiteral("cxGroupBox4"));
    cxLabel14 = new QLabel(cxGroupBox4);
    cxLabel14->setObjectName(QStringLiteral("cxLabel14"));
    cxProgressBar1 = new QProgressBar(cxGroupBox4);
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    // Progress is shown as a percentage, and the Progress hook scales the pipeline's position to
    // it.
    cxProgressBar1->setRange(0, 100);
    auto* pl = new QHBoxLayout(cxGroupBox4);
    pl->addWidget(cxLabel14);
    pl->addWidget(cxProgressBar1, 1);
    cxGroupBox4->hide();

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        // With auto-default off, none of these buttons becomes the dialog's default button when it
        // takes focus.
        b->setAutoDefault(false);
        return b;
    };
    cxButton2 = button("cxButton2", "发送短信");
    cxButton8 = button("cxButton8", "设置定时");
    cxButton11 = button("cxButton11", "草稿");
    cxButton1 = button("cxButton1", "导入");
    cxButton22 = button("cxButton22", "保存联系人");
    cxButton3 = button("cxButton3", "新短信");
    cxButton4 = button("cxButton4", "删除");
    cxButton5 = button("cxButton5", "清空");
    cxButton9 = button("cxButton9", "关闭");

    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("超长短信发送时"), this));
    options->addWidget(cxComboBox1);
    options->addSpacing(12);
    options->addWidget(cxLabel1);
    options->addStretch();
    options->addWidget(cxLabel8);
    options->addSpacing(12);
    options->addWidget(cxLabel7);
    auto* notes = new QHBoxLayout;
    notes->addWidget(note1);
    notes->addSpacing(24);
    notes->addWidget(note2);
    notes->addStretch();
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cxButton1, cxButton3, cxButton4, cxButton5, cxButton22, cxButton8})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton* b : {cxButton2, cxButton11, cxButton9})
        buttons->addWidget(b);
    auto* l = new QVBoxLayout(this);
    l->addWidget(cxGrid1DBTableView1, 1);
    l->addWidget(lblFooter);
    l->addLayout(options);
    l->addLayout(notes);
    l->addWidget(cxGroupBox4);
    l->addLayout(buttons);
    resize(760, 540);

    // Runs each click handler through Guarded under the handler's own name.
    auto on = [this](QPushButton* b, const char* where, void (Tfrm_ExcelSms::*slot)()) {
        connect(b, &QPushButton::clicked, this, [this, where, slot] { Guarded(where, [&] { (this->*slot)(); }); });
    };
    on(cxButton2, "Tfrm_ExcelSms.cxButton2Click", &Tfrm_ExcelSms::cxButton2Click);
    on(cxButton8, "Tfrm_ExcelSms.cxButton8Click", &Tfrm_ExcelSms::cxButton8Click);
    on(cxButton11, "Tfrm_ExcelSms.cxButton11Click", &Tfrm_ExcelSms::cxButton11Click);
    on(cxButton1, "Tfrm_ExcelSms.cxButton1Click", &Tfrm_ExcelSms::cxButton1Click);
    on(cxButton22, "Tfrm_ExcelSms.cxButton22Click", &Tfrm_ExcelSms::cxButton22Click);
    on(cxButton3, "Tfrm_ExcelSms.cxButton3Click", &Tfrm_ExcelSms::cxButton3Click);
    on(cxButton4, "Tfrm_ExcelSms.cxButton4Click", &Tfrm_ExcelSms::cxButton4Click);
    on(cxButton5, "Tfrm_ExcelSms.cxButton5Click", &Tfrm_ExcelSms::cxButton5Click);
    // Close goes through reject and therefore through done, which refuses while a run is going on.
    connect(cxButton9, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("Tfrm_ExcelSms.cxComboBox1PropertiesChange", [&] { RefreshTotal(); }); });
    // Any change in the number of rows updates the footer, the no-data label and the total.
    for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(dxMemData1, sig, this, [this] { rowsChanged(); });
    connect(dxMemData1, &QAbstractItemModel::modelReset, this, [this] { rowsChanged(); });
    connect(dxMemData1, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
        // Only edits whose range covers the content column trigger a recount; edits to the phone
        // or time columns alone do not.
        if (tl.column() <= TExcelSmsRows::ColCon && br.column() >= TExcelSmsRows::ColCon)
            RefreshTotal();
    });

    Guarded("Tfrm_ExcelSms.FormCreate", [&] {
        cxLabel8->setText(QStringLiteral("手  机：【中文每条%1字】").arg(LoginState().LongSmsSize));
        cxLabel7->setText(QStringLiteral("小灵通：【中文每条%1字】").arg(LoginState().SmsSizeT));
        // SetConWidth receives twice the mobile per-message size shown in cxLabel8.
        dxMemData1->SetConWidth(2 * LoginState().LongSmsSize);
    });
    // Sets the footer, the no-data label and the total for the model as it is at start.
    rowsChanged();
}

Tfrm_ExcelSms::~Tfrm_ExcelSms() = default;

int Tfrm_ExcelSms::ask(const TMsgRecord& m)
{
    // Parents the message box to this dialog and returns the user's choice to the pipeline.
    return ShowMsg(m.text, m.caption, m.type, m.buttons, this);
}

TSmsPipeline& Tfrm_ExcelSms::Pipeline()
{
    // Created once, on the first send or draft, and reused after that; until then Busy reports
    // false.
    if (!pipeline_) {
        TPipelineHooks h = EnvPipelineHooks();
        h.Ask = [this](const TMsgRecord& m) { return ask(m); };
        h.Progress = [this](const QString& caption, int pos, int max) {
            cxLabel14->setText(caption);
            // Clamps pos to max and widens to 64 bits before multiplying; pos 3 of max 8 shows 37,
            // and a max of 0 shows 0.
            cxProgressBar1->setValue(max > 0 ? int(qint64(std::min(pos, max)) * 100 / max) : 0);
            cxGroupBox4->show();
        };
        h.HideProgress = [this] { cxGroupBox4->hide(); };
        h.EnableSendButtons = [this](bool on) { enableCommands(on); };
        h.LogClass = QStringLiteral("Tfrm_ExcelSms");
        pipeline_ = std::make_unique<TSmsPipeline>(std::move(h));
    }
    return *pipeline_;
}

bool Tfrm_ExcelSms::Busy() const
{
    return pipeline_ && pipeline_->Busy();
}

void Tfrm_ExcelSms::done(int r)
{
    // accept, reject and the close button all end up here, so the dialog stays open while the
    // pipeline is busy.
    if (Busy())
        return;
    Tfrm_Basic::done(r);
}

void Tfrm_ExcelSms::enableCommands(bool on)
{
    commandsOn_ = on;
    // Covers every button, close included, so nothing can be started and the form cannot be left
    // in the middle of a run.
    for (QPushButton* b : {cxButton2, cxButton11, cxButton4, cxButton5, cxButton1, cxButton3, cxButton9, cxButton8,
                           cxButton22})
        b->setEnabled(on);
    cxComboBox1->setEnabled(on);
    // The rows themselves are locked by the pipeline until the run ends.
    cxGrid1DBTableView1->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                                  | QAbstractItemView::SelectedClicked
                                            : QAbstractItemView::NoEditTriggers);
}

void Tfrm_ExcelSms::rowsChanged()
{
    const int n = dxMemData1->Count();
    lblFooter->setText(QStringLiteral("共有%1个号码").arg(n));
    lblNoData->setVisible(n == 0);
    RefreshTotal();
}

int Tfrm_ExcelSms::GetSmsCount() const
{
    int n = 0;
    Guarded("Tfrm_ExcelSms.GetSmsCount", [&] {
        QString error;
        // The total counts what a send would send: blacklisted rows are only recorded.
        const TBlackList black(SendSmsEnv().BlackList ? SendSmsEnv().BlackList() : QStringList());
        n = ExcelSmsCount(ExcelSendableRows(dxMemData1->Rows(), black), cxComboBox1->currentIndex(), &error);
        // A negative count marks an error; it is logged and the total shows 0.
        if (n < 0) {
            WriteErrorLog(QStringLiteral("Tfrm_ExcelSms.GetSmsCount Error ") + error);
            n = 0;
        }
    });
    return n;
}

void Tfrm_ExcelSms::RefreshTotal()
{
    cxLabel1->setText(ExcelTotalText(GetSmsCount()));
}

int Tfrm_ExcelSms::currentRow() const
{
    const QModelIndex i = cxGrid1DBTableView1->currentIndex();
    // Returns -1 when the grid has no current cell.
    return i.isValid() ? i.row() : -1;
}

namespace {
TComposeInput ExcelInput(int tagIndex)
{
    TComposeInput in;
    // Sending and drafting both take their page options, blacklist and service code from here.
    in.Pages = ExcelPageOptions(tagIndex);
    if (SendSmsEnv().BlackList)
        in.BlackList = TBlackList(SendSmsEnv().BlackList());
    in.ServiceCode = LoginState().ServiceCode;
    return in;
}
} // namespace

void Tfrm_ExcelSms::cxButton2Click()
{
    // Does nothing when the list is empty or an earlier run is still going.
    if (dxMemData1->IsEmpty() || Busy())
        return;
    // Keeps the wait cursor for as long as this handler runs.
    THourglass wait;
    TSmsPipeline& p = Pipeline();
    const TSendOutcome o = p.ExcelSend(*dxMemData1, ExcelInput(cxComboBox1->currentIndex()));
    // FocusText points at a row whose text needs attention: the grid takes focus with that row
    // selected and its content cell current, ready for editing.
    if (o == TSendOutcome::FocusText && p.FocusRow >= 0) {
        cxGrid1DBTableView1->setFocus();
        cxGrid1DBTableView1->selectRow(p.FocusRow);
        cxGrid1DBTableView1->setCurrentIndex(dxMemData1->index(p.FocusRow, TExcelSmsRows::ColCon));
    } else if (o == TSendOutcome::Done) {
        cxGroupBox4->hide();
        dxMemData1->Clear();
        accept();
    }
}

void Tfrm_ExcelSms::cxButton11Click()
{
    if (dxMemData1->IsEmpty() || Busy())
        return;
    THourglass wait;
    // A draft leaves the rows in place.
    Pipeline().ExcelDraft(*dxMemData1, ExcelInput(cxComboBox1->currentIndex()));
}

void Tfrm_ExcelSms::cxButton8Click()
{
    QDateTime time;
    // ShowExcelSetTime can change both values; selectedOnly starts as true.
    bool selectedOnly = true;
    if (!ShowExcelSetTime(time, selectedOnly))
        return;
    if (!selectedOnly) {
        dxMemData1->SetAllDates(time);
        return;
    }
    // With no selection, no row changes.
    const QModelIndexList rows = cxGrid1DBTableView1->selectionModel()->selectedRows();
    for (const QModelIndex& i : rows) {
        // Moves the current cell to each row without altering the selection, so the selection
        // survives the loop.
        cxGrid1DBTableView1->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        dxMemData1->SetDate(i.row(), time);
    }
}

void Tfrm_ExcelSms::cxButton1Click()
{
    const QString path = ChooseExistingFile(this, QString::fromUtf8(ImportFilter));
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty())
        ImportFile(path);
}

void Tfrm_ExcelSms::ImportFile(const QString& path)
{
    // The total is refreshed here only when the import dialog reports success.
    if (ShowExcelSmsInsert(path, dxMemData1))
        RefreshTotal();
}

void Tfrm_ExcelSms::cxButton22Click()
{
    const int row = currentRow();
    // Needs both a current row and a selection; the phone number is taken from the current row.
    if (row < 0 || !cxGrid1DBTableView1->selectionModel()->hasSelection())
        return;
    if (SendSmsEnv().ShowAddCustomer)
        SendSmsEnv().ShowAddCustomer(dxMemData1->Row(row).sphone.trimmed());
}

void Tfrm_ExcelSms::cxButton3Click()
{
    QStringList numbers;
    QString text;
    if (!ShowExcelNewPhone(numbers, text))
        return;
    QList<TExcelSmsRow> rows;
    rows.reserve(numbers.size());
    // Every number gets the same text and no send time.
    for (const QString& n : numbers)
        rows << TExcelSmsRow{n.trimmed(), text, QDateTime()};
    dxMemData1->Append(rows);
    RefreshTotal();
}

void Tfrm_ExcelSms::cxButton4Click()
{
    const int row = currentRow();
    // Only the current row is removed, after confirmation, even when several rows are selected.
    if (dxMemData1->IsEmpty() || row < 0 || !cxGrid1DBTableView1->selectionModel()->hasSelection())
        return;
    if (ShowMsg(QStringLiteral("您确定要删除您选择的记录吗？"), QStringLiteral("提示"), mtConfirmation, mbOKCancel, this)
        != mrOk)
        return;
    dxMemData1->RemoveRowAt(row);
}

void Tfrm_ExcelSms::cxButton5Click()
{
    if (dxMemData1->IsEmpty())
        return;
    if (ShowMsg(QStringLiteral("您确定要清空所有记录吗？"), QStringLiteral("提示"), mtConfirmation, mbOKCancel, this)
        != mrOk)
        return;
    dxMemData1->Clear();
}

bool ShowExcelSms()
{
    Tfrm_ExcelSms f;
    // True only when the dialog ends accepted, which in this file follows a send that returns
    // Done.
    return ExecDialog(f) == QDialog::Accepted;
}
