#include "mmstool/ui/MmsRecords.h"

#include "core/Guard.h"
#include "core/XlsCutNote.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "mmstool/MmsDM.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsPackage.h"
#include "mmstool/MmsTables.h"
#include "mmstool/ui/MmsManage.h"
#include "mmstool/ui/MmsUi.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStringListModel>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zimbrel {

namespace {
const QString kCaption = QStringLiteral("提示");
const QString kErrorCaption = QStringLiteral("错误");

QSqlDatabase db() { return MmsDM ? MmsDM->MainCon : QSqlDatabase(); }
} // namespace

class TRecordModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(QList<TMmsRecord> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const QList<TMmsRecord>& Rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(RecordColumnCaptions.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rows_.size())
            return QVariant();
        const TMmsRecord& r = rows_[index.row()];
        switch (index.column()) {
        case 0:
            return r.TelCount;
        case 1:
            return r.MobilePhone;
        case 2:
            return r.ClientName;
        default:
            return r.SendTime;
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section < RecordColumnCaptions.size())
            return RecordColumnCaptions[section];
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    QList<TMmsRecord> rows_;
};

namespace {
class TTelModel : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
            return QStringLiteral("手机号");
        return QStringListModel::headerData(section, o, role);
    }
};
} // namespace

TfrmMmsRecords::TfrmMmsRecords(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsRecord"));
    auto* v = new QVBoxLayout(this);
    TabCtrlSendRecord = new QTabBar(this);
    for (const QString& c : RecordBoxCaptions)
        TabCtrlSendRecord->addTab(c);
    v->addWidget(TabCtrlSendRecord);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        buttons->addWidget(b);
        return b;
    };
    btnViewTels = button(QStringLiteral("查看号码"));
    btnViewMms = button(QStringLiteral("查看彩信"));
    btnResend = button(QStringLiteral("重发彩信"));
    btnForward = button(QStringLiteral("转发彩信"));
    btnExportMms = button(QStringLiteral("导出彩信"));
    btnDelRecord = button(QStringLiteral("删除记录"));
    btnExportList = button(QStringLiteral("导出列表"));
    btnClear = new QToolButton(this);
    btnClear->setText(QStringLiteral("清空"));
    btnClear->setPopupMode(QToolButton::InstantPopup);
    mnuClear = new QMenu(QStringLiteral("清空"), this);
    for (int box = 0; box < RecordBoxCaptions.size(); ++box) {
        QAction* a = mnuClear->addAction(RecordBoxCaptions[box]);
        connect(a, &QAction::triggered, this, [this, box] {
            Guarded("TfrmMmsManage.ClearSendRecords", [this, box] { ClearSendRecords(box); });
        });
    }
    connect(mnuClear, &QMenu::aboutToShow, this, [this] { UpdateClearMenu(); });
    btnClear->setMenu(mnuClear);
    buttons->addWidget(btnClear);
    buttons->addStretch();
    v->addLayout(buttons);

    GrdSendRecord = new QTableView(this);
    model_ = new TRecordModel(this);
    GrdSendRecord->setModel(model_);
    GrdSendRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
    GrdSendRecord->setSelectionMode(QAbstractItemView::SingleSelection);
    GrdSendRecord->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GrdSendRecord->verticalHeader()->setDefaultSectionSize(20);
    GrdSendRecord->horizontalHeader()->setStretchLastSection(true);
    GrdSendRecord->setColumnWidth(1, 120);
    GrdSendRecord->setColumnWidth(2, 120);
    GrdSendRecord->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(GrdSendRecord, 1);
    pbClear = new QProgressBar(this);
    pbClear->hide();
    v->addWidget(pbClear);

    mnuGrid = new QMenu(this);
    for (QPushButton* b : {btnViewTels, btnViewMms, btnResend, btnForward, btnExportMms, btnDelRecord, btnExportList}) {
        QAction* a = mnuGrid->addAction(b->text());
        connect(a, &QAction::triggered, b, &QPushButton::click);
        connect(mnuGrid, &QMenu::aboutToShow, a, [a, b] { a->setEnabled(b->isEnabled()); });
    }
    mnuGrid->addMenu(mnuClear);
    connect(GrdSendRecord, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuGrid->popup(GrdSendRecord->viewport()->mapToGlobal(p)); });

    auto guard = [this](const char* where, void (TfrmMmsRecords::*f)()) {
        return [this, where, f] { Guarded(where, [this, f] { (this->*f)(); }); };
    };
    connect(btnViewTels, &QPushButton::clicked, this, guard("TfrmMmsManage.btnViewTelsClick", &TfrmMmsRecords::btnViewTelsClick));
    connect(GrdSendRecord, &QAbstractItemView::doubleClicked, this,
            guard("TfrmMmsManage.GrdSendRecordDblClick", &TfrmMmsRecords::btnViewTelsClick));
    connect(btnViewMms, &QPushButton::clicked, this, guard("TfrmMmsManage.btnViewMmsClick", &TfrmMmsRecords::btnViewMmsClick));
    connect(btnResend, &QPushButton::clicked, this, guard("TfrmMmsManage.btnResendClick", &TfrmMmsRecords::btnResendClick));
    connect(btnForward, &QPushButton::clicked, this, guard("TfrmMmsManage.btnForwardClick", &TfrmMmsRecords::btnForwardClick));
    connect(btnExportMms, &QPushButton::clicked, this,
            guard("TfrmMmsManage.btnExportMmsRecordClick", &TfrmMmsRecords::btnExportMmsClick));
    connect(btnDelRecord, &QPushButton::clicked, this, guard("TfrmMmsManage.btnDelRecordClick", &TfrmMmsRecords::btnDelRecordClick));
    connect(btnExportList, &QPushButton::clicked, this,
            guard("TfrmMmsManage.btnExportListClick", &TfrmMmsRecords::btnExportListClick));
    connect(TabCtrlSendRecord, &QTabBar::currentChanged, this, [this](int box) {
        Guarded("TfrmMmsManage.TabCtrlSendRecordChange", [this, box] { OpenSendRecord(box); });
    });
    btnViewMms->setEnabled(bool(MmsManageLaunchers().ShowMmsPreview));
}

TfrmMmsManage* TfrmMmsRecords::manager() const { return qobject_cast<TfrmMmsManage*>(window()); }

bool TfrmMmsRecords::idle() const
{
    const TfrmMmsManage* m = manager();
    return !clearing_ && !(m && m->Sending());
}

void TfrmMmsRecords::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // "发送记录" always opens on the outbox; a restored window keeps its box.
    if (e->spontaneous() || clearing_)
        return;
    Guarded("TfrmMmsManage.tsRecordShow", [this] {
        if (TabCtrlSendRecord->currentIndex() != 0)
            TabCtrlSendRecord->setCurrentIndex(0); // opens the box
        else
            OpenSendRecord(0);
    });
}

void TfrmMmsRecords::OpenSendRecord(int box)
{
    model_->SetRows(db().isOpen() ? Zimbrel::OpenSendRecord(db(), box) : QList<TMmsRecord>());
    if (model_->rowCount() > 0)
        GrdSendRecord->setCurrentIndex(model_->index(0, 0));
}

int TfrmMmsRecords::Box() const { return TabCtrlSendRecord->currentIndex(); }

const QList<TMmsRecord>& TfrmMmsRecords::Records() const { return model_->Rows(); }

const TMmsRecord* TfrmMmsRecords::CurrentRecord() const
{
    if (model_->rowCount() == 0)
        return nullptr;
    const QModelIndex cur = GrdSendRecord->currentIndex();
    return &model_->Rows()[cur.isValid() ? cur.row() : 0];
}

void TfrmMmsRecords::reopen()
{
    const int row = GrdSendRecord->currentIndex().row();
    OpenSendRecord(Box());
    if (row > 0 && model_->rowCount() > 0)
        GrdSendRecord->setCurrentIndex(model_->index(qMin(row, model_->rowCount() - 1), 0));
}

QString TfrmMmsRecords::packageOf(const TMmsRecord& r, const QString& missingText)
{
    const QString file = ExistingSendLogFile(r.TMmsPath);
    if (file.isEmpty())
        ShowMsg(missingText, kCaption, mtInformation, mbOK, this);
    return file;
}

void TfrmMmsRecords::btnViewTelsClick()
{
    const TMmsRecord* r = CurrentRecord();
    if (!r || !idle() || r->TelPacketSign.trimmed().isEmpty())
        return;
    ShowTelLst(r->TelPacketSign.trimmed());
}

void TfrmMmsRecords::btnViewMmsClick()
{
    const TMmsRecord* r = CurrentRecord();
    if (!r || !idle() || !MmsManageLaunchers().ShowMmsPreview)
        return;
    const QString file = packageOf(*r, NoMmsFileText);
    if (file.isEmpty())
        return;
    PreviewPackageApart(file);
}

void TfrmMmsRecords::btnResendClick()
{
    const TMmsRecord* r = CurrentRecord();
    TfrmMmsManage* m = manager();
    if (!r || !m || !idle())
        return;
    const TMmsRecord rec = *r;
    const QString file = packageOf(rec, NoMmsFileText);
    if (file.isEmpty())
        return;
    // The gateway may have delivered it already: only the user decides to risk a second delivery.
    if (rec.SendSign == SignHandedOver &&
        ShowMsg(ResendUnknownQuestion(QStringLiteral("彩信")), QStringLiteral("警告"), mtWarning, mbOKCancel, this) !=
            mrOk)
        return;
    if (!m->LoadPackageForSend(file))
        return;
    if (rec.TelPacketSign.trimmed().isEmpty()) {
        ShowMsg(ResendIncompleteText, kCaption, mtInformation, mbOK, this);
        return;
    }
    // A number stored twice is sent to once.
    QStringList numbers = PacketNumbers(db(), rec.TelPacketSign.trimmed());
    numbers.removeDuplicates();
    m->SetRecipients(numbers);
    // Still waiting: its send replaces it, so the box cannot offer the same numbers twice.
    if (rec.SendSign == SignOutbox)
        m->SetResendOrigin(rec.TelPacketSign.trimmed());
    m->ShowPage(0);
}

void TfrmMmsRecords::btnForwardClick()
{
    const TMmsRecord* r = CurrentRecord();
    TfrmMmsManage* m = manager();
    if (!r || !m || !idle())
        return;
    const QString file = packageOf(*r, NoMmsFileForwardText);
    if (file.isEmpty())
        return;
    if (m->LoadPackageForSend(file))
        m->ShowPage(0);
}

void TfrmMmsRecords::btnExportMmsClick()
{
    const TMmsRecord* r = CurrentRecord();
    if (!r || !idle())
        return;
    const QString file = packageOf(*r, NoMmsFileText);
    if (file.isEmpty())
        return;
    QString target = ShowSaveDialog(this, QStringLiteral("导出彩信"), QStringLiteral("彩信(Tms)|*.Tms"));
    if (target.isEmpty())
        return;
    target = WithExtension(target, QStringLiteral(".Tms"));
    if (QFileInfo::exists(target) &&
        ShowMsg(QStringLiteral("彩信文件同名，是否覆盖原有彩信？"), kCaption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    QString error;
    if (!CopyFileOver(file, target, kPackageFileBytes, &error)) {
        ShowMsg(error, kErrorCaption, mtError, mbOK, this);
        return;
    }
    ShowMsg(QStringLiteral("导出彩信成功！"), kCaption, mtInformation, mbOK, this);
}

void TfrmMmsRecords::btnDelRecordClick()
{
    const TMmsRecord* r = CurrentRecord();
    if (!r || !idle())
        return;
    QString refusal;
    if (!DeleteSendRecord(db(), *r, &refusal)) {
        // The row stays, chosen as it was.
        ShowMsg(LeftBehindText(1) + QLatin1Char('\n') + refusal, kErrorCaption, mtError, mbOK, this);
        return;
    }
    reopen();
}

void TfrmMmsRecords::btnExportListClick()
{
    if (model_->rowCount() == 0 || !idle())
        return;
    QString target = ShowSaveDialog(this, QStringLiteral("导出发送列表"), QStringLiteral("Excel|*.xls"));
    if (target.isEmpty())
        return;
    target = WithExtension(target, QStringLiteral(".xls"));
    QString error;
    bool ok = false;
    int cut = 0;
    {
        THourglass busy;
        ok = ExportSendList(target, model_->Rows(), &error, &cut);
    }
    if (!ok) {
        ShowMsg(error, kErrorCaption, mtError, mbOK, this);
        return;
    }
    ShowMsg(WithCutCellsNote(QStringLiteral("发送列表保存成功！"), cut, QStringLiteral("TfrmMmsRecords.btnExportListClick"),
                             target),
            kCaption, mtInformation, mbOK, this);
}

void TfrmMmsRecords::UpdateClearMenu()
{
    const QList<QAction*> items = mnuClear->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setEnabled(i == Box());
}

void TfrmMmsRecords::ClearSendRecords(int box)
{
    if (box != Box() || !idle() || !db().isOpen())
        return;
    clearing_ = true;
    TClearResult result;
    {
        struct TDone {
            TfrmMmsRecords* w;
            ~TDone()
            {
                w->clearing_ = false;
                w->pbClear->hide();
            }
        } done{this};
        THourglass busy;
        pbClear->setValue(0);
        pbClear->show();
        result = Zimbrel::ClearSendRecords(db(), box, [this](int done, int total) {
            pbClear->setRange(0, total);
            pbClear->setValue(done);
            QCoreApplication::processEvents();
        });
    }
    OpenSendRecord(Box());
    if (result.LeftBehind > 0)
        ShowMsg(LeftBehindText(result.LeftBehind)
                    + (result.Refusal.isEmpty() ? QString() : QLatin1Char('\n') + result.Refusal),
                kCaption, mtWarning, mbOK, this);
}

// --- packet numbers --------------------------------------------------------------

TfrmTelLst::TfrmTelLst(const QString& sign, QWidget* parent) : Tfrm_Basic(parent), sign_(sign)
{
    setObjectName(QStringLiteral("frmTelLst"));
    setWindowTitle(QStringLiteral("手机号列表"));
    resize(300, 420);
    auto* v = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    edtTel = new QLineEdit(this);
    btnSearch = new QPushButton(QStringLiteral("搜索[&S]"), this);
    search->addWidget(edtTel, 1);
    search->addWidget(btnSearch);
    v->addLayout(search);
    grdTel = new QTableView(this);
    model_ = new TTelModel(this);
    grdTel->setModel(model_);
    grdTel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTel->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdTel->verticalHeader()->setDefaultSectionSize(20);
    grdTel->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(grdTel, 1);
    auto* h = new QHBoxLayout;
    h->addStretch();
    btnCancel = new QPushButton(QStringLiteral("取消[&C]"), this);
    h->addWidget(btnCancel);
    v->addLayout(h);
    for (QPushButton* b : {btnSearch, btnCancel})
        b->setAutoDefault(false);
    edtTel->installEventFilter(this);
    connect(btnSearch, &QPushButton::clicked, this,
            [this] { Guarded("TfrmTelLst.btnSearchClick", [this] { btnSearchClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    if (!sign_.isEmpty())
        Guarded("TfrmTelLst.FormShow", [this] { model_->setStringList(PacketNumbers(db(), sign_)); });
}

QStringList TfrmTelLst::Numbers() const { return model_->stringList(); }

void TfrmTelLst::btnSearchClick()
{
    model_->setStringList(PacketNumbers(db(), sign_, edtTel->text().trimmed()));
}

bool TfrmTelLst::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == edtTel && e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnSearch->click();
            return true;
        }
    }
    return Tfrm_Basic::eventFilter(watched, e);
}

bool ShowTelLst(const QString& sign)
{
    TfrmTelLst f(sign);
    return ExecDialog(f) == QDialog::Accepted;
}

void InstallMmsRecords()
{
    MmsManageLaunchers().RecordsPage = [](QWidget* parent) -> QWidget* { return new TfrmMmsRecords(parent); };
}

} // namespace Zimbrel
