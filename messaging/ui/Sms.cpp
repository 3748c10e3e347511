/*
 * Shows one message folder in a paged, read-only grid and runs the search, paging and popup-menu
 * commands on its rows. SmsGridLayout picks the column set, TSmsPageModel maps those columns onto
 * the fields of a fetched TSmsPage, and Tfram_Sms fetches pages through a TSmsFolderPager built on
 * the read connection. Folder, page number, counts and page keys live in the shared
 * SmsFolderState(); each fetch reads them and ShowPage stores the new page's first and last keys,
 * which the next Previous, Next or reload starts from. Optional hooks in SmsFrameEnv() replace the
 * database, dialogs and follow-up refreshes, and each button and menu handler runs inside Guarded
 * under its own log name.
 */
#include "messaging/ui/Sms.h"

#include "core/CodeSets.h"
#include "core/DM.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/XlsCutNote.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/GridPlace.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"
#include "messaging/SmsFolders.h"
#include "messaging/SmsSend.h"
#include "messaging/ui/MoveSms.h"
#include "messaging/ui/SendSms.h"
#include "platform/TextExport.h"
#include "platform/XlsWriter.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

// --- layouts and model ----------------------------------------------------------

const QList<TSmsGridColumn>& SmsGridLayout(bool inbox)
{
    // Send-side layout: the first three and last two columns are hidden (width 0, not visible) but
    // stay in the model, so commands can still read ids such as FSSLId for resend and FSSPId as
    // the reload key.
    static const QList<TSmsGridColumn> send = {
        {"FSSLId", "FSSLId", 0, false},
        {"FFolderId", "FFolderId", 0, false},
        {"FServiceCode", "FServiceCode", 0, false},
        {QStringLiteral("类型"), "FSmsType", 60, false},
        {QStringLiteral("条数"), "FSequenceId", 30, true},
        {QStringLiteral("手机号码"), "FMobilephone", 80, true},
        {QStringLiteral("发送时间"), "FSendTime", 120, true},
        {QStringLiteral("短信内容"), "FSmsText", 860, true},
        {QStringLiteral("定时发送时间"), "FSchTime", 120, true},
        {QStringLiteral("发送状态"), "FSendState", 90, true},
        {"FSSPId", "FSSPId", 0, false},
        {"FMobListCount", "FMobListCount", 0, false},
    };
    // Inbox layout: FRSLId, FIsRead and FServiceCode are hidden data columns; FRSLId is the row
    // key used by mark-read, delete, move and reload.
    static const QList<TSmsGridColumn> rec = {
        {"FRSLId", "FRSLId", 0, false},
        {QStringLiteral("姓名"), "FName", 80, true},
        {QStringLiteral("手机号码"), "FMobilephone", 80, true},
        {QStringLiteral("接收日期"), "FRecTime", 120, true},
        {QStringLiteral("短信内容"), "FSmsText", 860, true},
        {"FIsRead", "FIsRead", 0, false},
        {"FServiceCode", "FServiceCode", 0, false},
    };
    // A true argument selects the inbox columns; GetViewSms passes true only for layout 0.
    return inbox ? rec : send;
}

void TSmsPageModel::SetLayout(const QList<TSmsGridColumn>& columns)
{
    // Changing the columns also empties the page and the field map, because map_ entries are only
    // valid for the column list they were built from; rows show again only after a SetPage.
    beginResetModel();
    cols_ = columns;
    page_ = TSmsPage{};
    map_.clear();
    endResetModel();
}

void TSmsPageModel::SetPage(const TSmsPage& page)
{
    beginResetModel();
    page_ = page;
    map_.clear();
    // For each layout column in order, map_ holds the page's index for that field, or a negative
    // index when the page lacks it, so data() does not look up field names cell by cell.
    for (const TSmsGridColumn& c : cols_)
        map_ << page_.column(c.Field);
    endResetModel();
}

void TSmsPageModel::Clear()
{
    // The layout stays; only the rows go, and the map is rebuilt against the empty page.
    SetPage(TSmsPage{});
}

QVariant TSmsPageModel::Value(int row, const QString& field) const
{
    // Looks the field up by name on each call, so it also works for hidden columns and fields
    // outside the layout; an out-of-range row or missing field gives an invalid QVariant, which
    // callers turn into 0 or an empty string.
    const int c = page_.column(field);
    if (row < 0 || row >= page_.Rows.size() || c < 0)
        return {};
    return page_.Rows[row].value(c);
}

int TSmsPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(page_.Rows.size());
}

int TSmsPageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cols_.size());
}

QVariant TSmsPageModel::data(const QModelIndex& index, int role) const
{
    // Only display text is served; other roles fall back to the view's defaults. The map_ size
    // check covers a layout that has been set without a page.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= map_.size())
        return {};
    const int c = map_[index.column()];
    if (c < 0)
        return {};
    const QVariant v = page_.Rows[index.row()].value(c);
    // The send-state column shows text only for state 1; any other state, e.g. 0 or 2, shows an
    // empty cell.
    if (cols_[index.column()].Field == QLatin1String("FSendState"))
        return v.toInt() == 1 ? UnknownOutcomeText : QString();
    return v;
}

QVariant TSmsPageModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Only horizontal captions come from the layout; row headers keep the base class's default.
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < cols_.size())
        return cols_[section].Caption;
    return QAbstractTableModel::headerData(section, o, role);
}

// --- environment ---------------------------------------------------------------

TSmsFrameEnv& SmsFrameEnv()
{
    // One environment shared by every frame and created on first use; its hooks are read at the
    // moment each command runs.
    static TSmsFrameEnv env;
    return env;
}

namespace {
const QString kCaption = QStringLiteral("提示");

QSqlDatabase namedDb(const QString& name)
{
    return QSqlDatabase::database(name, false);
}
} // namespace

QSqlDatabase Tfram_Sms::db() const
{
    const TSmsFrameEnv& e = SmsFrameEnv();
    // Without a Db hook, the named connection MainCon is used; database(name, false) does not open
    // it, so it must already be open.
    return e.Db ? e.Db() : namedDb(QStringLiteral("MainCon"));
}

QSqlDatabase Tfram_Sms::readDb() const
{
    const TSmsFrameEnv& e = SmsFrameEnv();
    if (e.ReadDb)
        return e.ReadDb();
    // Reads prefer ReadMainCon and fall back to the main connection when no connection of that
    // name exists (an invalid handle).
    QSqlDatabase r = namedDb(QStringLiteral("ReadMainCon"));
    return r.isValid() ? r : db();
}

TSmsFolderPager Tfram_Sms::pager() const
{
    // A fresh pager on each call, hinted with the total row count last stored in the shared paging
    // state.
    TSmsFolderPager p(readDb());
    p.SetRowsHint(SmsFolderState().Paging.TotalRows);
    return p;
}

// --- construction -----------------------------------------------------------------

Tfram_Sms::Tfram_Sms(QWidget* parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("fram_Sms1"));
    buildUi();
    // Starts with the send-side columns (any layout other than 0), so the grid stays empty until
    // RefreshSmsData or a search fetches a page.
    GetViewSms(1);
    // Whenever the database is reopened, the shown page is read again through ReloadPage.
    OnDatabaseReopened(this, [this] { ReloadPage(); });
}

void Tfram_Sms::ReloadPage()
{
    const TSmsPaging& paging = SmsFolderState().Paging;
    // Nothing to reload when no folder has been opened, meaning a page number below 1 and an empty
    // grid.
    if (paging.CurrentPage < 1 && model_->rowCount() == 0)
        return;  // no folder opened yet
    Guarded("Tfram_Sms.ReloadPage", [&] {
        // The key used to find the same rows after the reload: FRSLId in the inbox, FSSPId (the
        // recipient row) on the send side.
        const QString keyField = inboxLayout_ ? QStringLiteral("FRSLId") : QStringLiteral("FSSPId");
        const TGridRowKey key = [this, keyField](int row) { return model_->Value(row, keyField); };
        // The current row and the selected rows are captured by key before the fetch resets the
        // model, then restored by matching keys in the new rows.
        const TGridPlace place = KeepGridPlace(cxGrid1, key);
        const TSmsFolderPager p = pager();
        const int folder = SmsFolderState().FolderId;
        // The page begins at its largest key: the rows up to it, a page's worth.
        ShowPage(paging.CurrentPage <= 1 ? p.First(folder, filter_) : p.Next(folder, filter_, paging.FirstKey + 1));
        RestoreGridPlace(cxGrid1, place, key);
        // ShowPage already set the selection label, but RestoreGridPlace changes the selection
        // afterwards, so the count is set again.
        cxGrid1DBTableView1SelectionChanged();
        ShowCountLabels();
    });
}

void Tfram_Sms::buildUi()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);

    // Search bar.
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("查询日期"), this));
    cxDateEdit1 = new QDateEdit(QDate::currentDate(), this);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setCalendarPopup(true);
    cxDateEdit1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    bar->addWidget(cxDateEdit1);
    bar->addWidget(new QLabel(QStringLiteral("至"), this));
    cxDateEdit2 = new QDateEdit(QDate::currentDate(), this);
    cxDateEdit2->setObjectName(QStringLiteral("cxDateEdit2"));
    cxDateEdit2->setCalendarPopup(true);
    cxDateEdit2->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    bar->addWidget(cxDateEdit2);
    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    // Index 1 of this combo selects a phone-number search; cxButton1Click maps any other index to
    // 0.
    cxComboBox1->addItems({QStringLiteral("短信内容"), QStringLiteral("手机号")});
    bar->addWidget(cxComboBox1);
    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    bar->addWidget(cxTextEdit1, 1);
    cxButton1 = new QPushButton(QStringLiteral("查找"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    bar->addWidget(cxButton1);
    cxButton2 = new QPushButton(QStringLiteral("清除内容"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    bar->addWidget(cxButton2);
    cxLabel6 = new QLabel(SmsSelectionLabel(0), this);
    cxLabel6->setObjectName(QStringLiteral("cxLabel6"));
    bar->addWidget(cxLabel6);
    outer->addLayout(bar);

    // Grid.
    model_ = new TSmsPageModel(this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // The model is parented to the frame, so it lives exactly as long as the grid's owner.
    cxGrid1->setModel(model_);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole-row, multi-row selection: SelectedRows relies on selectedRows(), which reports only
    // rows that are fully selected.
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A custom context menu lets PopupMenu1Popup set the item states from the current selection
    // before the menu is shown.
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    cxGrid1->verticalHeader()->setDefaultSectionSize(20);
    cxGrid1->setToolTip(QString());
    outer->addWidget(cxGrid1, 1);

    // Page bar.
    auto* pages = new QHBoxLayout;
    cxLabel4 = new QLabel(SmsCountLabel(0, 0), this);
    cxLabel4->setObjectName(QStringLiteral("cxLabel4"));
    pages->addWidget(cxLabel4);
    cxLabel7 = new QLabel(SmsPageLabel(0), this);
    cxLabel7->setObjectName(QStringLiteral("cxLabel7"));
    cxLabel7->setStyleSheet(QStringLiteral("color: blue"));
    pages->addWidget(cxLabel7);
    pages->addStretch(1);
    btnPreviousPage = new QPushButton(QStringLiteral("上一页"), this);
    btnPreviousPage->setObjectName(QStringLiteral("btnPreviousPage"));
    pages->addWidget(btnPreviousPage);
    btnNextPage = new QPushButton(QStringLiteral("下一页"), this);
    btnNextPage->setObjectName(QStringLiteral("btnNextPage"));
    pages->addWidget(btnNextPage);
    cxTextEdit2 = new QLineEdit(this);
    cxTextEdit2->setObjectName(QStringLiteral("cxTextEdit2"));
    cxTextEdit2->setAlignment(Qt::AlignCenter);
    cxTextEdit2->setStyleSheet(QStringLiteral("color: blue"));
    cxTextEdit2->setFixedWidth(60);
    // The frame filters this box's keys in eventFilter: only digits can be typed, and Enter jumps.
    cxTextEdit2->installEventFilter(this);
    pages->addWidget(cxTextEdit2);
    btnJumpTo = new QPushButton(QStringLiteral("跳转"), this);
    btnJumpTo->setObjectName(QStringLiteral("btnJumpTo"));
    pages->addWidget(btnJumpTo);
    outer->addLayout(pages);

    // Popup menu.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Builds a menu action whose handler runs inside Guarded under the name Tfram_Sms.<name>Click,
    // or Tfram_Sms.N11Click all for delete. The byte array is captured by value, so its text stays
    // valid after this function returns.
    auto item = [this](QMenu* m, const QString& caption, const char* name, void (Tfram_Sms::*h)()) {
        QAction* a = m->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // Delete logs its statement failures itself; anything else is "all".
        const QByteArray where = QByteArray("Tfram_Sms.") + name + (QByteArray(name) == "N11" ? "Click all" : "Click");
        connect(a, &QAction::triggered, this, [this, h, where] { Guarded(where.constData(), [&] { (this->*h)(); }); });
        return a;
    };
    N1 = item(PopupMenu1, QStringLiteral("转发"), "N1", &Tfram_Sms::N1Click);
    N3 = item(PopupMenu1, QStringLiteral("重新发送"), "N3", &Tfram_Sms::N3Click);
    N14 = item(PopupMenu1, QStringLiteral("回复短信"), "N14", &Tfram_Sms::N14Click);
    PopupMenu1->addSeparator();
    N4 = item(PopupMenu1, QStringLiteral("加入短语库"), "N4", &Tfram_Sms::N4Click);
    QMenu* exportMenu = PopupMenu1->addMenu(QStringLiteral("导出"));
    N5 = exportMenu->menuAction();
    N5->setObjectName(QStringLiteral("N5"));
    N6 = item(exportMenu, QStringLiteral("本页短信"), "N6", &Tfram_Sms::N6Click);
    N7 = item(exportMenu, QStringLiteral("选定短信"), "N7", &Tfram_Sms::N7Click);
    N15 = item(exportMenu, QStringLiteral("所有短信"), "N15", &Tfram_Sms::N15Click);
    PopupMenu1->addSeparator();
    N9 = item(PopupMenu1, QStringLiteral("转移到..."), "N9", &Tfram_Sms::N9Click);
    N10 = item(PopupMenu1, QStringLiteral("复制到..."), "N10", &Tfram_Sms::N10Click);
    N11 = item(PopupMenu1, QStringLiteral("删除"), "N11", &Tfram_Sms::N11Click);
    PopupMenu1->addSeparator();
    N13 = item(PopupMenu1, QStringLiteral("查看归属地"), "N13", &Tfram_Sms::N13Click);
    // Both start disabled; PopupMenu1Popup enables each one only when its SmsFrameEnv hook is set.
    N4->setEnabled(false);
    N13->setEnabled(false);

    connect(cxButton1, &QPushButton::clicked, this,
            [this] { Guarded("Tfram_Sms.cxButton1Click", [&] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this,
            [this] { Guarded("Tfram_Sms.cxButton2Click", [&] { cxButton2Click(); }); });
    connect(btnPreviousPage, &QPushButton::clicked, this,
            [this] { Guarded("Tfram_Sms.cxButton3Click", [&] { btnPreviousPageClick(); }); });
    connect(btnNextPage, &QPushButton::clicked, this,
            [this] { Guarded("Tfram_Sms.cxButton4Click", [&] { btnNextPageClick(); }); });
    connect(btnJumpTo, &QPushButton::clicked, this,
            [this] { Guarded("Tfram_Sms.cxButton5Click", [&] { btnJumpToClick(); }); });
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        Guarded("Tfram_Sms.cxGrid1DBTableView1SelectionChanged", [&] { cxGrid1DBTableView1SelectionChanged(); });
    });
    connect(cxGrid1, &QTableView::clicked, this,
            [this] { Guarded("Tfram_Sms.cxGrid1DBTableView1CellClick", [&] { cxGrid1DBTableView1CellClick(); }); });
    // PopupMenu1Popup runs before the menu opens so the items match the selection; when nothing is
    // selected it returns early and the items keep their previous states.
    connect(cxGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Guarded("Tfram_Sms.PopupMenu1Popup", [&] { PopupMenu1Popup(); });
        PopupMenu1->popup(cxGrid1->viewport()->mapToGlobal(pos));
    });
}

void Tfram_Sms::SetMainWindowInstance(bool on)
{
    // Move and copy are hidden together when this is the main window's instance and shown
    // otherwise.
    N9->setVisible(!on);
    N10->setVisible(!on);
}

bool Tfram_Sms::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the page-number box are filtered; returning true eats the event,
    // returning false lets the line edit handle it.
    if (watched == cxTextEdit2 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter runs the jump under the key-press log name, with the jump's own guard nested
            // inside it.
            Guarded("Tfram_Sms.cxTextEdit2KeyPress", [&] {
                Guarded("Tfram_Sms.cxButton5Click", [&] { btnJumpToClick(); });
            });
            return true;
        }
        // Copy, paste and backspace pass through, so pasted text that is not a number can reach
        // btnJumpToClick, whose toInt check then throws.
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Paste) || k->key() == Qt::Key_Backspace)
            return false;
        const QString t = k->text();
        // Only a single ASCII digit passes, so other Unicode digits, such as full-width ones, are
        // eaten like letters.
        if (t.size() == 1 && t[0].isDigit() && t[0].unicode() < 128)
            return false;
        return true;  // every other key is swallowed
    }
    return QGroupBox::eventFilter(watched, event);
}

// --- columns, pages, labels -------------------------------------------------------

void Tfram_Sms::GetViewSms(int layout)
{
    Guarded("Tfrm_Main.GetViewSms", [&] {
        // Layout 0 selects the inbox columns; every other value selects the send-side ones.
        inboxLayout_ = layout == 0;
        const auto& cols = SmsGridLayout(inboxLayout_);
        // SetLayout empties the rows, so a page has to be fetched after switching layouts.
        model_->SetLayout(cols);
        for (int i = 0; i < cols.size(); ++i) {
            cxGrid1->setColumnHidden(i, !cols[i].Visible);
            // Widths are applied only to visible columns; hidden ones keep their data for
            // commands.
            if (cols[i].Visible)
                cxGrid1->setColumnWidth(i, cols[i].Width);
        }
    });
}

void Tfram_Sms::ShowPage(const TSmsPage& page)
{
    // Painting is suspended while the model resets and the first row is selected, so the grid
    // redraws once.
    cxGrid1->setUpdatesEnabled(false);
    model_->SetPage(page);
    // The page's first and last keys become the anchors for Previous and Next, and ReloadPage
    // starts from FirstKey.
    SmsFolderState().Paging.FirstKey = page.FirstKey;
    SmsFolderState().Paging.LastKey = page.LastKey;
    if (!page.Rows.isEmpty()) {
        // The first row becomes current and selected, so right after a page change FocusedRow is 0
        // and the commands have a target.
        cxGrid1->setCurrentIndex(model_->index(0, 0));
        cxGrid1->selectRow(0);
    }
    cxGrid1->setUpdatesEnabled(true);
    // A model reset does not signal the selection it drops, so the label is recomputed here; for
    // an empty page it shows 0.
    cxGrid1DBTableView1SelectionChanged();
}

void Tfram_Sms::ShowCountLabels()
{
    cxLabel4->setText(SmsCountLabel(SmsFolderState().Paging.TotalRows, SmsFolderState().Paging.PageCount));
    cxLabel7->setText(SmsPageLabel(SmsFolderState().Paging.CurrentPage));
}

void Tfram_Sms::RefreshSmsData(int folder)
{
    Guarded("Tfram_Sms.RefreshSmsData", [&] {
        // Opening a folder drops any search: the filter is reset to browse mode before Open counts
        // the folder and fetches page 1 using the shared paging state.
        filter_ = TSmsFilter{};
        const TSmsPage page = pager().Open(folder, filter_, SmsFolderState().Paging);
        ShowPage(page);
        ShowCountLabels();
    });
}

void Tfram_Sms::ShowPageCountInfo(int n)
{
    Guarded("Tfram_Sms.ShowPageCountInfo", [&] {
        QCoreApplication::processEvents();
        // Jump fetches page n; btnJumpToClick sets CurrentPage to n only after this returns, so
        // Jump still sees the old page number.
        ShowPage(pager().Jump(SmsFolderState().FolderId, filter_, SmsFolderState().Paging, n));
    });
}

void Tfram_Sms::ShowPageInfo(int page, int direction)
{
    Guarded("Tfram_Sms.ShowPageInfo", [&] {
        QCoreApplication::processEvents();
        const TSmsFolderPager p = pager();
        // Direction 1 goes back: page 1 is fetched fresh with First, any other page with Previous
        // from the current FirstKey. Any other direction moves forward from LastKey, and page is
        // only used to detect page 1.
        if (direction == 1)
            ShowPage(page <= 1 ? p.First(SmsFolderState().FolderId, filter_) : p.Previous(SmsFolderState().FolderId, filter_, SmsFolderState().Paging.FirstKey));
        else
            ShowPage(p.Next(SmsFolderState().FolderId, filter_, SmsFolderState().Paging.LastKey));
    });
}

void Tfram_Sms::cxButton1Click()
{
    // The inputs are taken once: paging a search result keeps the filter it was counted with.
    TSmsFilter f;
    f.Search = true;
    f.From = cxDateEdit1->date();
    f.To = cxDateEdit2->date();
    // Index 1 searches phone numbers; any other index, including -1 when there is no current item,
    // searches column 0.
    f.Column = cxComboBox1->currentIndex() == 1 ? 1 : 0;
    f.Text = cxTextEdit1->text().trimmed();
    filter_ = f;
    // Open recounts rows and pages for the new filter in the shared state, so the labels set next
    // reflect the search.
    const TSmsPage page = pager().Open(SmsFolderState().FolderId, filter_, SmsFolderState().Paging);
    ShowPage(page);
    ShowCountLabels();
}

void Tfram_Sms::cxButton2Click()
{
    // Only the search text is cleared; the active filter and the rows shown stay until the next
    // search.
    cxTextEdit1->clear();
}

void Tfram_Sms::btnPreviousPageClick()
{
    // Does nothing on page 1 or in an empty folder; e.g. on page 2 of 3, CurrentPage becomes 1 and
    // ShowPageInfo fetches it with First.
    if (SmsFolderState().Paging.CurrentPage == 1 || SmsFolderState().Paging.TotalRows == 0)
        return;
    SmsFolderState().Paging.CurrentPage -= 1;
    ShowPageInfo(SmsFolderState().Paging.CurrentPage, 1);
    cxLabel7->setText(SmsPageLabel(SmsFolderState().Paging.CurrentPage));
}

void Tfram_Sms::btnNextPageClick()
{
    // Does nothing on the last page or in an empty folder; e.g. on page 2 of 3, the click fetches
    // from LastKey and the label shows page 3.
    if (SmsFolderState().Paging.CurrentPage == SmsFolderState().Paging.PageCount || SmsFolderState().Paging.TotalRows == 0)
        return;
    SmsFolderState().Paging.CurrentPage += 1;
    ShowPageInfo(SmsFolderState().Paging.CurrentPage, 2);
    cxLabel7->setText(SmsPageLabel(SmsFolderState().Paging.CurrentPage));
}

void Tfram_Sms::btnJumpToClick()
{
    // An empty box does nothing; text that is not an integer throws to the caller's Guarded.
    const QString t = cxTextEdit2->text().trimmed();
    if (t.isEmpty())
        return;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        throw std::runtime_error(("'" + t + "' is not a valid integer value").toStdString());
    // Out-of-range numbers and the page already shown are ignored; e.g. with PageCount 5 on page
    // 2, entering 7 or 2 does nothing, while 4 fetches page 4.
    if (SmsFolderState().Paging.TotalRows == 0 || n > SmsFolderState().Paging.PageCount || n < 1 || n == SmsFolderState().Paging.CurrentPage)
        return;
    ShowPageCountInfo(n);
    SmsFolderState().Paging.CurrentPage = n;
    cxLabel7->setText(SmsPageLabel(SmsFolderState().Paging.CurrentPage));
}

// --- selection -----------------------------------------------------------------

QList<int> Tfram_Sms::SelectedRows() const
{
    QList<int> rows;
    // Rows come in the selection model's order, not sorted by row number.
    for (const QModelIndex& i : cxGrid1->selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

int Tfram_Sms::FocusedRow() const
{
    const QModelIndex i = cxGrid1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

bool Tfram_Sms::hasRows() const
{
    return model_->rowCount() > 0;
}

bool Tfram_Sms::hasSelection() const
{
    // An empty model counts as no selection even if the selection model still holds indexes.
    return hasRows() && cxGrid1->selectionModel()->hasSelection();
}

void Tfram_Sms::cxGrid1DBTableView1SelectionChanged()
{
    cxLabel6->setText(SmsSelectionLabel(int(SelectedRows().size())));
}

void Tfram_Sms::cxGrid1DBTableView1CellClick()
{
    // Marking as read applies only in the inbox and only to the first selected row, which is not
    // always the row of the clicked cell.
    if (SmsFolderState().FolderId != sfInbox || !hasSelection())
        return;
    const QList<int> rows = SelectedRows();
    try {
        // The id comes from the hidden FRSLId column, and the write goes to the main connection,
        // not the read one.
        MarkSmsRead(db(), model_->Value(rows.first(), QStringLiteral("FRSLId")).toLongLong());
    } catch (const std::exception& e) {
        // The message stays unread, and the user knows why.
        const QString msg = QString::fromUtf8(e.what());
        WriteErrorLog(QStringLiteral("Tfram_Sms.cxGrid1DBTableView1CellClick Error ") + msg);
        ShowMsg(msg, kCaption, mtError, mbOK, this);
    }
}

void Tfram_Sms::PopupMenu1Popup()
{
    if (!hasSelection())
        return;
    // In the trash the delete item is retitled to empty the trash; in every other folder it is
    // plain delete.
    N11->setText(SmsFolderState().FolderId == sfTrash ? QStringLiteral("清空垃圾箱") : QStringLiteral("删除"));
    // In the outbox only a row whose outcome is unknown is sent again by hand.
    const int fr = FocusedRow();
    // Resend is enabled for any folder id from sfSent through sfFailed, and in the outbox only for
    // a focused row whose send state is 1.
    N3->setEnabled((SmsFolderState().FolderId >= sfSent && SmsFolderState().FolderId <= sfFailed)
                   || (SmsFolderState().FolderId == sfOutbox && fr >= 0 && model_->Value(fr, "FSendState").toInt() == 1));
    // Reply is enabled only in the inbox.
    N14->setEnabled(SmsFolderState().FolderId == sfInbox);
    N4->setEnabled(bool(SmsFrameEnv().ShowSendSmsAddLib));
    N13->setEnabled(bool(SmsFrameEnv().ShowSearchPhoneInfo));
}

// --- commands ------------------------------------------------------------------

QString Tfram_Sms::fieldText(int row, const QString& field) const
{
    return model_->Value(row, field).toString();
}

void Tfram_Sms::openSendForm(const QString& text, const QStringList& numbers, bool longRow, bool withText)
{
    // A long-message row goes to the OpenLongSms hook with only the numbers that do not start with
    // 0; e.g. a number beginning 13 is kept and one beginning 021 is dropped.
    if (longRow && SmsFrameEnv().OpenLongSms) {
        QStringList mobiles;
        for (const QString& n : numbers)
            if (!n.startsWith(QLatin1Char('0')))
                mobiles << n;
        SmsFrameEnv().OpenLongSms(text, mobiles);
        return;
    }
    Tfrm_SendSms form(window());
    SendSmsMode = 1;
    if (withText)
        form.cxMemo2->setPlainText(text);
    QStringList mobile, phs;
    // Without the hook, numbers starting with 0 go to the form's second list and all other numbers
    // to the first.
    for (const QString& n : numbers)
        (n.startsWith(QLatin1Char('0')) ? phs : mobile) << n;
    form.AddRows(mobile, phs);
    ExecDialog(form);
}

void Tfram_Sms::N1Click()
{
    if (!hasSelection())
        return;
    const int r = FocusedRow();
    if (r < 0)
        return;
    // Forwarding passes the text but no numbers; a FMobListCount of 2 sends the row down the
    // long-message path.
    openSendForm(fieldText(r, QStringLiteral("FSmsText")), {}, model_->Value(r, "FMobListCount").toInt() == 2, true);
}

void Tfram_Sms::N3Click()
{
    if (!hasSelection() || SmsFolderState().FolderId == sfInbox)
        return;
    const int r = FocusedRow();
    if (r < 0)
        return;
    // The message id comes from the hidden FSSLId column; when its outcome is unknown, the user is
    // asked first and Cancel stops the resend.
    const qint64 id = model_->Value(r, "FSSLId").toLongLong();
    if (SmsOutcomeUnknown(db(), id)
        && ShowMsg(ResendUnknownQuestion(QStringLiteral("短信")), QStringLiteral("警告"), mtWarning, mbOKCancel, this) != mrOk)
        return;
    // The recipient numbers are read from the database for the whole message, not taken from the
    // single grid row.
    const QStringList numbers = SmsMessageNumbers(db(), id);
    openSendForm(fieldText(r, QStringLiteral("FSmsText")), numbers, model_->Value(r, "FMobListCount").toInt() == 2,
                 true);
}

void Tfram_Sms::N14Click()
{
    if (!hasSelection() || SmsFolderState().FolderId != sfInbox)
        return;
    Tfrm_SendSms form(window());
    SendSmsMode = 1;
    QStringList mobile, phs;
    // Reply collects the number of every selected row and splits the numbers by a leading 1 rather
    // than the leading 0 used in openSendForm; e.g. an empty number goes to the second list.
    for (int r : SelectedRows()) {
        const QString n = fieldText(r, QStringLiteral("FMobilephone")).trimmed();
        (n.startsWith(QLatin1Char('1')) ? mobile : phs) << n;
    }
    form.AddRows(mobile, phs);
    ExecDialog(form);
}

void Tfram_Sms::N4Click()
{
    if (!hasSelection() || !SmsFrameEnv().ShowSendSmsAddLib)
        return;
    const int r = FocusedRow();
    if (r >= 0)
        SmsFrameEnv().ShowSendSmsAddLib(fieldText(r, QStringLiteral("FSmsText")).trimmed());
}

namespace {
// The send state is shown in the grid but kept out of exports, whose columns stay as they were.
bool exported(const TSmsGridColumn& col)
{
    return col.Visible && col.Field != QLatin1String("FSendState");
}
} // namespace

QStringList Tfram_Sms::visibleCaptions() const
{
    QStringList c;
    // Captions are chosen with exported(), the same test that exportXls and N7Click apply per
    // cell, so the header lines up with the rows.
    for (const TSmsGridColumn& col : model_->Layout())
        if (exported(col))
            c << col.Caption;
    return c;
}

int Tfram_Sms::exportXls(const QString& path, const TSmsPage* page)
{
    // A null page exports what the grid holds; N15Click passes the whole folder instead.
    const TSmsPage& p = page ? *page : model_->Page();
    QList<QVariantList> rows;
    for (const QVariantList& r : p.Rows) {
        QVariantList out;
        for (const TSmsGridColumn& col : model_->Layout()) {
            if (!exported(col))
                continue;
            // Fields are looked up in the exported page itself, since it may not be the model's
            // page; a missing field gives an empty cell, and every value is written as text.
            const int c = p.column(col.Field);
            out << (c >= 0 ? QVariant(r.value(c).toString()) : QVariant());
        }
        rows << out;
    }
    QString err;
    int cut = 0;
    // Returns the number of cells ExportGridToXls reports as cut; a failure throws with its
    // message.
    if (!ExportGridToXls(path, visibleCaptions(), rows, &err, QStringLiteral("Sheet1"), &cut))
        throw std::runtime_error(err.toStdString());
    return cut;
}

namespace {
QString saveName(QWidget* parent)
{
    // The hook is given the filter in a pipe-separated form; the default dialog is given the
    // parenthesised form.
    const QString filter = QStringLiteral("Excel文件（*.xls）|*.xls");
    if (SmsFrameEnv().GetSaveFileName)
        return SmsFrameEnv().GetSaveFileName(parent, filter);
    return ChooseSaveFile(parent, QString(), QStringLiteral("Excel文件（*.xls）(*.xls)"));
}
} // namespace

void Tfram_Sms::N6Click()
{
    if (!hasRows())
        return;
    const QString path = saveName(this);
    if (path.isEmpty())
        return;
    const int cut = exportXls(path, nullptr);
    ShowMsg(WithCutCellsNote(QStringLiteral("导出成功！"), cut, QStringLiteral("Tfram_Sms.N6Click"), path), kCaption,
            mtInformation, mbOK, this);
}

void Tfram_Sms::N7Click()
{
    if (!hasSelection())
        return;
    QString path = saveName(this);
    if (path.isEmpty())
        return;
    // .xls is added only when the name does not contain it anywhere; e.g. a.xls.bak is left
    // unchanged.
    if (!path.contains(QStringLiteral(".xls")))
        path += QStringLiteral(".xls");
    try {
        THourglass wait;
        QList<QStringList> rows;
        for (int r : SelectedRows()) {
            // Selected rows are written through the text exporter rather than the xls writer, with
            // the same exported columns.
            QStringList line;
            for (const TSmsGridColumn& col : model_->Layout())
                if (exported(col))
                    line << fieldText(r, col.Field);
            rows << line;
        }
        TTextExportOptions o;
        o.keepNumbersAsText = true;
        QString err;
        if (!WriteTextExport(path, visibleCaptions(), rows, o, &err))
            throw std::runtime_error(err.toStdString());
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        WriteErrorLog(QStringLiteral("Tfram_Sms.N7Click Error ") + msg);
        ShowMsg(msg, kCaption, mtError, mbOK, this);
        return;
    }
    ShowMsg(QStringLiteral("导出成功！"), kCaption, mtInformation, mbOK, this);
}

void Tfram_Sms::N15Click()
{
    if (!hasRows())
        return;
    const QString path = saveName(this);
    if (path.isEmpty())
        return;
    // All is given only the folder, not the current filter, so it fetches every row in the folder.
    const TSmsPage all = pager().All(SmsFolderState().FolderId);
    // The grid briefly holds the whole folder; the RefreshSmsData call below then returns to page
    // 1 and drops any search.
    model_->SetPage(all);
    const int cut = exportXls(path, &all);
    ShowMsg(WithCutCellsNote(QStringLiteral("导出成功！"), cut, QStringLiteral("Tfram_Sms.N15Click"), path), kCaption,
            mtInformation, mbOK, this);
    RefreshSmsData(SmsFolderState().FolderId);
}

void Tfram_Sms::moveOrCopy(int mode)
{
    if (!hasSelection())
        return;
    const int r = FocusedRow();
    if (r < 0)
        return;
    const bool inbox = SmsFolderState().FolderId == sfInbox;
    // Inbox rows pass their FRSLId with recipient 0; send-side rows pass their FSSLId and FSSPId.
    const int message = model_->Value(r, inbox ? "FRSLId" : "FSSLId").toInt();
    const int recipient = inbox ? 0 : model_->Value(r, "FSSPId").toInt();
    if (!ShowMoveSms(mode, SmsFolderState().FolderId, message, recipient))
        return;
    // After a move or copy, the search runs again with the form's current inputs, so the grid
    // shows a search result even if a folder was being browsed.
    cxButton1Click();
    if (SmsFrameEnv().RefreshInfoCount)
        SmsFrameEnv().RefreshInfoCount();
}

void Tfram_Sms::N9Click()
{
    // Mode 1 is move, the same mode the menu's move item uses.
    moveOrCopy(1);
}

void Tfram_Sms::N10Click()
{
    // Mode 2 is copy.
    moveOrCopy(2);
}

void Tfram_Sms::N11Click()
{
    if (!hasSelection())
        return;
    QList<qint64> ids;
    const QString idField = SmsFolderState().FolderId == sfInbox ? QStringLiteral("FRSLId") : QStringLiteral("FSSLId");
    for (int r : SelectedRows()) {
        // Duplicate ids are dropped; e.g. two selected recipient rows of one sent message give a
        // single FSSLId.
        const qint64 id = model_->Value(r, idField).toLongLong();
        if (!ids.contains(id))
            ids << id;
    }
    try {
        QCoreApplication::processEvents();
        DeleteSms(db(), SmsFolderState().FolderId, ids);
    } catch (const std::exception& e) {
        // Nothing was deleted: the rows and their selection stay for another try.
        const QString msg = QString::fromUtf8(e.what());
        WriteErrorLog(QStringLiteral("Tfram_Sms.N11Click Error ") + msg);
        ShowMsg(msg, kCaption, mtError, mbOK, this);
        return;
    }
    cxGrid1->setUpdatesEnabled(false);
    // The grid is emptied first, then RefreshSmsData fetches page 1 of the folder with no search.
    model_->Clear();
    cxGrid1->setUpdatesEnabled(true);
    RefreshSmsData(SmsFolderState().FolderId);
    if (SmsFrameEnv().RefreshInfoCount)
        SmsFrameEnv().RefreshInfoCount();
}

void Tfram_Sms::N13Click()
{
    if (!hasSelection() || !SmsFrameEnv().ShowSearchPhoneInfo)
        return;
    const int r = FocusedRow();
    // The lookup dialog is opened in mode 1 with the focused row's number, trimmed.
    if (r >= 0)
        SmsFrameEnv().ShowSearchPhoneInfo(1, fieldText(r, QStringLiteral("FMobilephone")).trimmed());
}
