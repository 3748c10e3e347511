/*
 * Builds the contacts address frame: a search and command bar, an A–Z letter strip and a table
 * bound to TContactListModel. Group selection, send forms and the other dialogs are reached
 * through the AddressHooks table, a process-wide static filled by DefaultAddressHooks on first
 * use. Each query path (current group, letter, text search, advanced find) ends in openRows, which
 * reopens the model, makes the first row current and recounts the selection. Commands read the
 * selected rows, map them to ids with RowId, act through TCustomerStore or a dialog, then usually
 * call afterContactsChanged and RefreshGrid to reload the current group. Any hook may be empty,
 * and every caller checks it before calling.
 */
#include "contacts/ui/Address.h"

#include "contacts/ContactListModel.h"
#include "contacts/ContactsSql.h"
#include "contacts/CustomerStore.h"
#include "contacts/Groups.h"
#include "contacts/ui/AddCustomer.h"
#include "contacts/ui/AddCustomerGroup.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/AdvFind.h"
#include "contacts/ui/FieldReplace.h"
#include "core/ui/GridPlace.h"
#include "contacts/ui/FilterCustomer.h"
#include "contacts/ui/GroupTree.h"
#include "messaging/ui/LongSmsSend.h"
#include "messaging/ui/SendSms.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Caption shared by every message box this frame shows.
const QString Caption = QStringLiteral("提示");

// Creates a push button with the given caption and object name, owned by parent.
QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Default hooks: contactsChanged and selectedTreeGroup are left empty, so afterContactsChanged
// does nothing and move-to-group warns until something assigns them.
TAddressHooks DefaultAddressHooks()
{
    TAddressHooks h;
    h.currentGroupId = [] { return CurrentGroup().Id; };
    h.currentGroupName = [] { return CurrentGroup().Name; };
    h.openSendForm = [](const TSendHandOver& ho) {
        if (ho.kind == TSendHandOver::Standard || ho.kind == TSendHandOver::Personal) {
            Tfrm_SendSms form;
            // The global send mode is set before rows are added and the form runs: 3 for personal
            // messages, 1 for standard ones.
            SendSmsMode = ho.kind == TSendHandOver::Personal ? 3 : 1;
            // Turns the contact id strings into ints; toInt yields 0 for any string that is not a
            // number.
            auto ids = [](const QStringList& cids) {
                QList<int> out;
                out.reserve(cids.size());
                for (const QString& c : cids)
                    out << c.toInt();
                return out;
            };
            form.AddRows(ho.mobileRows, ho.phsRows, ids(ho.phoneCid), ids(ho.telCid));
            ExecDialog(form);
            return;
        }
        // "发送长信" hands in no PHS rows; "发送长短信" hands them in to be kept aside.
        ShowLongSmsSend(ho.mobileRows, ho.kind == TSendHandOver::Long ? ho.phsRows : QStringList());
    };
    // The hook always returns true, and the replace button refreshes after the dialog no matter
    // how it was closed.
    h.fieldReplace = [] {
        ShowFieldReplace();
        return true;
    };
    h.filterCustomer = [] { return ShowFilterCustomer(); };
    // The find dialog receives a callback that passes its built statement to OpenStatement on this
    // frame, so the matches replace the grid's rows.
    h.advFind = [](Tfram_Address* f) {
        ShowAdvFind(1, nullptr, [f](const TAddressStatement& s) { f->OpenStatement(s); });
    };
    return h;
}

// A function-local static, built once on the first call; assigning through the returned reference
// changes the behaviour of every frame.
TAddressHooks& AddressHooks()
{
    static TAddressHooks hooks = DefaultAddressHooks();
    return hooks;
}

Tfram_Address::Tfram_Address(QWidget* parent) : QWidget(parent)
{
    setObjectName("fram_Address1");
    cxGroupBox1 = new QGroupBox(this);
    cxGroupBox1->setObjectName("cxGroupBox1");

    // The item order matters: the combo index is passed to SearchStatement, so reordering the
    // items changes which field a search uses.
    cbSearchField = new QComboBox(cxGroupBox1);
    cbSearchField->setObjectName("cbSearchField");
    cbSearchField->addItems({QStringLiteral("所有字段"), QStringLiteral("姓    名"), QStringLiteral("性    别"),
                             QStringLiteral("移动电话"), QStringLiteral("单    位")});
    edSearch = new QLineEdit(cxGroupBox1);
    edSearch->setObjectName("edSearch");
    btnSearch = button(QStringLiteral("查找"), "btnSearch", cxGroupBox1);
    btnClearEdit = button(QStringLiteral("清除内容"), "btnClearEdit", cxGroupBox1);
    btnHighSearch = button(QStringLiteral("高级查找"), "btnHighSearch", cxGroupBox1);
    btnAdd = button(QStringLiteral("添加"), "btnAdd", cxGroupBox1);
    btnReplace = button(QStringLiteral("替换"), "btnReplace", cxGroupBox1);
    btnFiltrate = button(QStringLiteral("过滤"), "btnFiltrate", cxGroupBox1);
    btnPrint = button(QStringLiteral("打印"), "btnPrint", cxGroupBox1);
    btnEdit = button(QStringLiteral("修改"), "btnEdit", cxGroupBox1);
    btnDelFromGroup = button(QStringLiteral("本组中删除"), "btnDelFromGroup", cxGroupBox1);
    btnQuiteDel = button(QStringLiteral("彻底删除"), "btnQuiteDel", cxGroupBox1);
    btnframSendSms = button(QStringLiteral("发送短信"), "btnframSendSms", cxGroupBox1);
    btnframSendlongSms = button(QStringLiteral("发送长短信"), "btnframSendlongSms", cxGroupBox1);
    btnSendSelfhoodSms = button(QStringLiteral("发送个性短信"), "btnSendSelfhoodSms", cxGroupBox1);
    btnSelectAll = button(QStringLiteral("全选"), "btnSelectAll", cxGroupBox1);
    btnNoSelectAll = button(QStringLiteral("全不选"), "btnNoSelectAll", cxGroupBox1);
    btnReverseSelect = button(QStringLiteral("反选"), "btnReverseSelect", cxGroupBox1);
    rbScanMode = new QRadioButton(QStringLiteral("浏览模式"), cxGroupBox1);
    rbScanMode->setObjectName("rbScanMode");
    rbScanMode->setChecked(true);
    rbEditMode = new QRadioButton(QStringLiteral("修改模式"), cxGroupBox1);
    rbEditMode->setObjectName("rbEditMode");
    chkQuickNavigation = new QCheckBox(QStringLiteral("快速导航"), cxGroupBox1);
    chkQuickNavigation->setObjectName("chkQuickNavigation");
    chkQuickNavigation->setChecked(true);
    lbSelected = new QLabel(cxGroupBox1);
    lbSelected->setObjectName("lbSelected");

    pnlNavigation = new QWidget(cxGroupBox1);
    pnlNavigation->setObjectName("pnlNavigation");
    auto* nav = new QHBoxLayout(pnlNavigation);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(1);
    // One button per letter from A to Z, each 24 px wide; a click passes the button's caption to
    // btnAClick.
    for (char c = 'A'; c <= 'Z'; ++c) {
        auto* b = button(QString(QLatin1Char(c)), "", pnlNavigation);
        b->setObjectName(QStringLiteral("btn%1").arg(QLatin1Char(c)));
        b->setFixedWidth(24);
        nav->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] {
            Guarded("Tfram_Address.btnAClick", [&] { btnAClick(b->text()); });
        });
    }
    nav->addStretch();

    // The model reads the main contacts database and is owned by the frame.
    model_ = new TContactListModel(ContactsMainDb(), this);
    cxGrid1 = new QTableView(cxGroupBox1);
    cxGrid1->setObjectName("cxGrid1");
    cxGrid1->setModel(model_);
    // Browse mode starts with whole-row, multi-row selection and no editing; rbEditModeClick
    // switches these settings.
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    {
        // A compaction or restore re-reads the rows: the user's chosen rows stay chosen.
        auto place = std::make_shared<TGridPlace>();
        // Rows are keyed by contact id, not by position, so the saved place finds the same
        // contacts after a reread. The shared place lets the Reopening and Reopened handlers see
        // the same saved state.
        const TGridRowKey key = [this](int row) { return QVariant(model_->RowId(row)); };
        connect(model_, &TContactListModel::Reopening, this, [this, place, key] { *place = KeepGridPlace(cxGrid1, key); });
        connect(model_, &TContactListModel::Reopened, this, [this, place, key] { RestoreGridPlace(cxGrid1, *place, key); });
    }
    cxGrid1->verticalHeader()->setDefaultSectionSize(20);
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    cxGrid1->setAlternatingRowColors(true);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(cbSearchField);
    searchRow->addWidget(edSearch, 1);
    for (QWidget* w : {btnSearch, btnClearEdit, btnHighSearch, btnAdd, btnReplace, btnFiltrate, btnPrint})
        searchRow->addWidget(w);
    auto* commandRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnEdit, btnDelFromGroup, btnQuiteDel, btnframSendSms,
                                                      btnframSendlongSms, btnSendSelfhoodSms})
        commandRow->addWidget(w);
    commandRow->addStretch();
    auto* selectRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnSelectAll, btnNoSelectAll, btnReverseSelect, rbScanMode,
                                                      rbEditMode, chkQuickNavigation, lbSelected})
        selectRow->addWidget(w);
    selectRow->addStretch();
    auto* box = new QVBoxLayout(cxGroupBox1);
    box->addLayout(searchRow);
    box->addLayout(commandRow);
    box->addLayout(selectRow);
    box->addWidget(pnlNavigation);
    box->addWidget(cxGrid1, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(cxGroupBox1);

    PopupMenu1 = new QMenu(this);
    // Each menu action calls its member function inside Guarded under the given label; the action
    // is returned so N8 can be kept.
    auto addItem = [this](const QString& text, const char* where, void (Tfram_Address::*fn)()) {
        QAction* a = PopupMenu1->addAction(text);
        connect(a, &QAction::triggered, this, [this, where, fn] { Guarded(where, [&] { (this->*fn)(); }); });
        return a;
    };
    addItem(QStringLiteral("打开联系人"), "Tfram_Address.N1Click", &Tfram_Address::N1Click);
    addItem(QStringLiteral("移动到组"), "Tfram_Address.N2Click", &Tfram_Address::N2Click);
    addItem(QStringLiteral("拷贝到组"), "Tfram_Address.N3Click", &Tfram_Address::N3Click);
    addItem(QStringLiteral("从组中删除所选联系人"), "Tfram_Address.btnDelFromGroupClick", &Tfram_Address::btnDelFromGroupClick);
    addItem(QStringLiteral("删除所选联系人"), "Tfram_Address.btnQuiteDelClick", &Tfram_Address::btnQuiteDelClick);
    PopupMenu1->addSeparator();
    addItem(QStringLiteral("发送短信"), "Tfram_Address.btnframSendSmsClick", &Tfram_Address::btnframSendSmsClick);
    addItem(QStringLiteral("发送个性短信"), "Tfram_Address.btnSendSelfhoodSmsClick", &Tfram_Address::btnSendSelfhoodSmsClick);
    N8 = addItem(QStringLiteral("发送长信"), "Tfram_Address.N8Click", &Tfram_Address::N8Click);
    connect(cxGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(cxGrid1->viewport()->mapToGlobal(p)); });

    auto wire = [this](QPushButton* b, const char* where, void (Tfram_Address::*fn)()) {
        connect(b, &QPushButton::clicked, this, [this, where, fn] { Guarded(where, [&] { (this->*fn)(); }); });
    };
    wire(btnSearch, "Tfram_Address.btnSearchClick", &Tfram_Address::btnSearchClick);
    // Enter in the search field clicks the search button, so it goes through the same guarded
    // handler.
    connect(edSearch, &QLineEdit::returnPressed, btnSearch, &QPushButton::click);
    connect(btnClearEdit, &QPushButton::clicked, edSearch, &QLineEdit::clear);
    wire(btnAdd, "Tfram_Address.btnAddClick", &Tfram_Address::btnAddClick);
    wire(btnEdit, "Tfram_Address.btnEditClick", &Tfram_Address::btnEditClick);
    wire(btnDelFromGroup, "Tfram_Address.btnDelFromGroupClick", &Tfram_Address::btnDelFromGroupClick);
    wire(btnQuiteDel, "Tfram_Address.btnQuiteDelClick", &Tfram_Address::btnQuiteDelClick);
    wire(btnframSendSms, "Tfram_Address.btnframSendSmsClick", &Tfram_Address::btnframSendSmsClick);
    wire(btnframSendlongSms, "Tfram_Address.btnframSendlongSmsClick", &Tfram_Address::btnframSendlongSmsClick);
    wire(btnSendSelfhoodSms, "Tfram_Address.btnSendSelfhoodSmsClick", &Tfram_Address::btnSendSelfhoodSmsClick);
    wire(btnSelectAll, "Tfram_Address.btnSelectAllClick", &Tfram_Address::btnSelectAllClick);
    wire(btnNoSelectAll, "Tfram_Address.btnNoSelectAllClick", &Tfram_Address::btnNoSelectAllClick);
    wire(btnReverseSelect, "Tfram_Address.btnReverseSelectClick", &Tfram_Address::btnReverseSelectClick);
    wire(btnPrint, "Tfram_Address.btnPrintClick", &Tfram_Address::btnPrintClick);
    // toggled fires on both check and uncheck, including when picking browse mode clears this
    // button, so the handler reads the current state instead of the signal argument.
    connect(rbEditMode, &QRadioButton::toggled, this,
            [this] { Guarded("Tfram_Address.rbEditModeClick", [this] { rbEditModeClick(); }); });
    // The letter strip is shown or hidden with the check box; it starts visible because the box
    // starts checked.
    connect(chkQuickNavigation, &QCheckBox::toggled, pnlNavigation, &QWidget::setVisible);
    connect(btnReplace, &QPushButton::clicked, this, [this] {
        Guarded("Tfram_Address.btnReplaceClick", [this] {
            if (AddressHooks().fieldReplace) {
                AddressHooks().fieldReplace();
                afterContactsChanged();
                RefreshGrid();
            }
        });
    });
    connect(btnFiltrate, &QPushButton::clicked, this, [this] {
        Guarded("Tfram_Address.btnFiltrateClick", [this] {
            if (AddressHooks().filterCustomer && AddressHooks().filterCustomer()) {
                afterContactsChanged();
                RefreshGrid();
            }
        });
    });
    connect(btnHighSearch, &QPushButton::clicked, this, [this] {
        Guarded("Tfram_Address.btnHighSearchClick", [this] {
            if (AddressHooks().advFind)
                AddressHooks().advFind(this);
        });
    });
    // A double-click opens the editor only in browse mode; in edit mode the same gesture starts
    // cell editing through the edit triggers.
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (!rbEditMode->isChecked())
            Guarded("Tfram_Address.btnEditClick", [this] { btnEditClick(); });
    });
    // This is connected after setModel, because the view has no selection model to connect to
    // before that.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { refreshSelectionLabel(); });
    // Commands whose forms are not in this build stay visible but disabled.
    btnReplace->setEnabled(bool(AddressHooks().fieldReplace));
    btnFiltrate->setEnabled(bool(AddressHooks().filterCustomer));
    btnHighSearch->setEnabled(bool(AddressHooks().advFind));
    // The model's refusals of an edit are shown as warnings.
    connect(model_, &TContactListModel::EditRefused, this,
            [this](const QString& msg) { ShowMsg(msg, Caption, mtWarning, mbOK, this); });
    refreshSelectionLabel();
}

Tfram_Address::~Tfram_Address() = default;

namespace {

// The selected rows as sorted, disjoint [first, last] spans, read from the
// selection's ranges: a select-all of 300,000 rows is one range, never a list
// of cells. Cell ranges of edit mode that share rows are merged.
QList<QPair<int, int>> SelectedSpans(const QItemSelectionModel* sel)
{
    QList<QPair<int, int>> spans;
    if (!sel)
        return spans;
    for (const QItemSelectionRange& r : sel->selection())
        if (r.isValid())
            spans.push_back({r.top(), r.bottom()});
    // Sorting by first row, then by last row, puts overlapping and adjacent spans next to each
    // other for the merge pass.
    std::sort(spans.begin(), spans.end());
    QList<QPair<int, int>> merged;
    for (const auto& s : spans) {
        // Adjacent spans merge as well: (0,4),(3,7),(9,9) become (0,7),(9,9), and (0,4),(5,6)
        // become (0,6) since 5 ≤ 4+1.
        if (!merged.isEmpty() && s.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

}  // namespace

// The count is summed from the merged spans, so a select-all costs one range rather than one step
// per row; FillSlots puts the number into the %s slot.
void Tfram_Address::refreshSelectionLabel()
{
    int n = 0;
    for (const auto& s : SelectedSpans(cxGrid1->selectionModel()))
        n += s.second - s.first + 1;
    lbSelected->setText(FillSlots(QStringLiteral("共选择%s行"), {QString::number(n)}));
}

QList<int> Tfram_Address::SelectedRows() const
{
    // Whole-row selection in browse mode, cell selection in edit mode: a row counts once,
    // in the order it was first selected.
    QList<int> rows;
    const QItemSelectionModel* sel = cxGrid1->selectionModel();
    if (!sel)
        return rows;
    // The seen flags match the model's row count; rows past the end are skipped. Unlike the span
    // count, this walks every selected row.
    std::vector<bool> seen(size_t(std::max(0, model_->rowCount())), false);
    for (const QItemSelectionRange& r : sel->selection()) {
        if (!r.isValid())
            continue;
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (row < int(seen.size()) && !seen[size_t(row)]) {
                seen[size_t(row)] = true;
                rows << row;
            }
    }
    return rows;
}

// Returns -1 when the table has no current index.
int Tfram_Address::FocusedRow() const
{
    const QModelIndex i = cxGrid1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Most commands stop here when the grid is empty or nothing is selected.
bool Tfram_Address::hasRowsAndSelection() const
{
    return model_->rowCount() > 0 && !SelectedRows().isEmpty();
}

// When the store throws, the error is logged and the model gets an empty column list. Columns at
// or past ViewColumnCount are hidden, and the view's own columns are set to 120 px wide.
void Tfram_Address::GetGridView(int viewId)
{
    QList<TViewField> cols;
    try {
        cols = TGridViewStore(ContactsMainDb()).ViewColumns(viewId);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfram_Address.GetGridView Error ") + ErrorText(e));
    }
    model_->SetColumns(cols);
    for (int c = 0; c < model_->columnCount(); ++c) {
        const bool hidden = c >= model_->ViewColumnCount();
        cxGrid1->setColumnHidden(c, hidden);
        if (!hidden)
            cxGrid1->setColumnWidth(c, 120);
    }
    refreshSelectionLabel();
}

// Does nothing until columns have been set, so GetGridView has to run before any query shows rows.
void Tfram_Address::openRows(const TAddressStatement& statement, const char* where)
{
    if (!model_->HasColumns())
        return;
    // Painting is off while the model reopens. The catch only logs, so updates are turned back on
    // whether or not Open threw.
    cxGrid1->setUpdatesEnabled(false);
    try {
        model_->Open(statement);
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromUtf8(where) + QStringLiteral(" Error ") + ErrorText(e));
    }
    cxGrid1->setUpdatesEnabled(true);
    // After a reload the first row is made current and the view scrolls to the top; an empty
    // result leaves no current row.
    if (model_->rowCount() > 0) {
        cxGrid1->setCurrentIndex(model_->index(0, 0));
        cxGrid1->scrollToTop();
    }
    refreshSelectionLabel();
}

void Tfram_Address::RefreshGrid()
{
    // Group 0 is used when no current-group hook is set.
    const int group = AddressHooks().currentGroupId ? AddressHooks().currentGroupId() : 0;
    openRows(GroupStatement(group), "Tfram_Address.RefreshGrid");
}

void Tfram_Address::OpenStatement(const TAddressStatement& statement)
{
    openRows(statement, "Tfram_Address.OpenStatement");
}

void Tfram_Address::btnAClick(const QString& letter)
{
    openRows(AlphaStatement(letter), "Tfram_Address.btnAClick");
}

void Tfram_Address::btnSearchClick()
{
    openRows(SearchStatement(cbSearchField->currentIndex(), edSearch->text()), "Tfram_Address.btnSearchClick");
}

void Tfram_Address::afterContactsChanged()
{
    if (AddressHooks().contactsChanged)
        AddressHooks().contactsChanged();
}

void Tfram_Address::btnQuiteDelClick()
{
    if (!hasRowsAndSelection())
        return;
    if (ShowMsg(QStringLiteral("您确定要彻底删除您选择的联系人记录吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    {
        // The hourglass lives in this block, so the cursor is restored before the early return or
        // the refresh below.
        THourglass wait;
        const QList<int> rows = SelectedRows();
        QList<qint64> ids;
        for (int r : rows)
            ids << model_->RowId(r);
        // Rows whose id is zero or negative are dropped before deleting.
        ids.removeIf([](qint64 id) { return id <= 0; });
        try {
            TCustomerStore(ContactsMainDb()).Delete(ids);
        } catch (const std::exception& e) {
            // Nothing deleted: the rows and the selection stay.
            ReportContactsError("Tfram_Address.btnQuiteDelClick", ErrorText(e));
            return;
        }
    }
    afterContactsChanged();
    RefreshGrid();
}

void Tfram_Address::btnDelFromGroupClick()
{
    if (!hasRowsAndSelection())
        return;
    // The group id and the name shown in the question both come from the hooks; without them the
    // id is 0 and the name is empty.
    const int group = AddressHooks().currentGroupId ? AddressHooks().currentGroupId() : 0;
    const QString name = AddressHooks().currentGroupName ? AddressHooks().currentGroupName() : QString();
    if (ShowMsg(QStringLiteral("您确定要将您选择的联系人从") + name + QStringLiteral("分组中删除吗？"), Caption,
                mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    {
        THourglass wait;
        QList<qint64> ids;
        for (int r : SelectedRows())
            ids << model_->RowId(r);
        try {
            TCustomerStore(ContactsMainDb()).RemoveFromGroup(group, ids);
        } catch (const std::exception& e) {
            // Nothing removed: the rows and the selection stay.
            ReportContactsError("Tfram_Address.btnDelFromGroupClick", ErrorText(e));
            return;
        }
    }
    // Only the grid is reloaded; unlike deleting contacts outright, afterContactsChanged is not
    // called.
    RefreshGrid();
}

void Tfram_Address::btnAddClick()
{
    const int group = AddressHooks().currentGroupId ? AddressHooks().currentGroupId() : 0;
    bool ok;
    // With a current group, the add form gets that group's id and name in advance; otherwise it
    // opens with only mode 1.
    if (group != 0)
        ok = ShowAddCustomer(1, QString::number(group),
                             AddressHooks().currentGroupName ? AddressHooks().currentGroupName() : QString(), 0, {});
    else
        ok = ShowAddCustomer(1);
    if (ok) {
        afterContactsChanged();
        RefreshGrid();
    }
}

// Mode 2 edits and mode 3 opens the contact. The focused row is used, falling back to the first
// selected row. The contact's groups are passed as comma-joined ids and names, and the grid
// reloads only after a successful edit.
void Tfram_Address::editOrView(int mode)
{
    if (!hasRowsAndSelection())
        return;
    const int row = FocusedRow() >= 0 ? FocusedRow() : SelectedRows().first();
    const qint64 id = model_->RowId(row);
    QStringList ids, names;
    for (const TGroupRef& g : TCustomerStore(ContactsMainDb()).Groups(id)) {
        ids << QString::number(g.id);
        names << g.name;
    }
    if (ShowAddCustomer(mode, ids.join(','), names.join(','), id, {}) && mode == 2) {
        afterContactsChanged();
        RefreshGrid();
    }
}

void Tfram_Address::btnEditClick() { editOrView(2); }
void Tfram_Address::N1Click() { editOrView(3); }

void Tfram_Address::moveOrCopy(int mode)
{
    if (!hasRowsAndSelection())
        return;
    int source = 0;
    // A move needs a source group picked in the tree through the hook; without one a warning is
    // shown and nothing opens.
    if (mode == gmMove) {
        if (!AddressHooks().selectedTreeGroup || !AddressHooks().selectedTreeGroup(&source)) {
            ShowMsg(QStringLiteral("您还没有选择该用户对应分组！请点击窗体左边分组。"), Caption, mtWarning, mbOK, this);
            return;
        }
    }
    // Contact ids go one per line, as ShowAddCustomerGroup expects; the grid is not reloaded
    // afterwards.
    QStringList lines;
    for (int r : SelectedRows())
        lines << QString::number(model_->RowId(r));
    ShowAddCustomerGroup(mode, lines.join('\n'), mode == gmMove ? source : 0);
}

void Tfram_Address::N2Click() { moveOrCopy(gmMove); }
void Tfram_Address::N3Click() { moveOrCopy(gmCopy); }

void Tfram_Address::btnSelectAllClick()
{
    if (model_->rowCount() > 0)
        cxGrid1->selectAll();
    refreshSelectionLabel();
}

void Tfram_Address::btnNoSelectAllClick()
{
    if (model_->rowCount() > 0)
        cxGrid1->clearSelection();
    refreshSelectionLabel();
}

// Selects the complement of the current spans. With 10 rows and spans (2,3),(6,6), the new ranges
// are (0,1),(4,5),(7,9). Each range covers every column, so whole rows are selected in edit mode
// too, and ClearAndSelect swaps the selection in one call.
void Tfram_Address::btnReverseSelectClick()
{
    if (model_->rowCount() == 0)
        return;
    THourglass wait;
    cxGrid1->setUpdatesEnabled(false);
    QItemSelection flipped;
    const int last = model_->columnCount() - 1;
    int from = 0;
    auto addRange = [&](int a, int b) {
        if (a <= b)
            flipped.select(model_->index(a, 0), model_->index(b, last));
    };
    for (const auto& s : SelectedSpans(cxGrid1->selectionModel())) {
        addRange(from, s.first - 1);
        from = s.second + 1;
    }
    addRange(from, model_->rowCount() - 1);
    cxGrid1->selectionModel()->select(flipped, QItemSelectionModel::ClearAndSelect);
    cxGrid1->setUpdatesEnabled(true);
    refreshSelectionLabel();
}

// The model's edit mode and the view's triggers change together; edit mode also switches to cell
// selection, which is why SelectedRows merges cells by row.
void Tfram_Address::rbEditModeClick()
{
    const bool edit = rbEditMode->isChecked();
    model_->SetEditMode(edit);
    cxGrid1->setEditTriggers(edit ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(edit ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

void Tfram_Address::btnPrintClick()
{
    // Letter paper, portrait, with 12.7 mm margins.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(12.7, 12.7, 12.7, 12.7),
                                      QPageLayout::Millimeter));
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("通讯录信息"));
    // Each time the preview asks for pages, the HTML is rebuilt from every row and only the view's
    // columns. Text is escaped, and cells with a check state print as one of two fixed captions.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        Guarded("Tfram_Address.btnPrintClick", [&] {
            QString html = QStringLiteral("<h2 style=\"font-family:'宋体','SimSun';font-weight:bold;text-align:center\">"
                                          "通讯录信息</h2><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                                          "width=\"100%\"><tr>");
            const int cols = model_->ViewColumnCount();
            for (int c = 0; c < cols; ++c)
                html += QStringLiteral("<th>") + model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toHtmlEscaped()
                        + QStringLiteral("</th>");
            html += QStringLiteral("</tr>");
            for (int r = 0; r < model_->rowCount(); ++r) {
                html += QStringLiteral("<tr>");
                for (int c = 0; c < cols; ++c) {
                    const QModelIndex i = model_->index(r, c);
                    QString v = model_->data(i, Qt::DisplayRole).toString();
                    if (model_->data(i, Qt::CheckStateRole).isValid())
                        v = model_->data(i, Qt::CheckStateRole).toInt() == Qt::Checked ? QStringLiteral("是") : QStringLiteral("否");
                    html += QStringLiteral("<td>") + v.toHtmlEscaped() + QStringLiteral("</td>");
                }
                html += QStringLiteral("</tr>");
            }
            html += QStringLiteral("</table>");
            QTextDocument doc;
            doc.setHtml(html);
            doc.setPageSize(p->pageRect(QPrinter::Point).size());
            doc.print(p);
        });
    });
    ExecDialog(preview);
}

void Tfram_Address::btnframSendSmsClick()
{
    if (hasRowsAndSelection())
        standardHandOver(SelectedRows());
}

// The hourglass covers only building the number lists; the send form opens after the cursor is
// restored.
void Tfram_Address::standardHandOver(const QList<int>& rows)
{
    TSendHandOver h;
    {
        THourglass wait;
        const TStandardHandOver s = BuildStandardHandOver(model_->Keys(rows));
        h.kind = TSendHandOver::Standard;
        h.mobileRows = s.mobileRows;
        h.mobileNumbers = s.mobileNumbers;
        h.phsRows = s.phsRows;
        h.phsNumbers = s.phsNumbers;
    }
    if (AddressHooks().openSendForm)
        AddressHooks().openSendForm(h);
}

void Tfram_Address::btnSendSelfhoodSmsClick()
{
    if (hasRowsAndSelection())
        personalHandOver(SelectedRows());
}

void Tfram_Address::personalHandOver(const QList<int>& rows)
{
    // The form is new: nothing is checked in it yet.
    TPersonalLists lists;
    QString message;
    // Over the limit, AppendPersonalHandOver gets one default key per row just to fill message for
    // that count; the warning is shown and nothing is sent.
    if (rows.size() > PersonalSmsLimit) {
        AppendPersonalHandOver(lists, 0, QList<TContactKey>(rows.size()), &message);
        ShowMsg(message, Caption, mtWarning, mbOK, this);
        return;
    }
    TSendHandOver h;
    {
        THourglass wait;
        AppendPersonalHandOver(lists, 0, model_->Keys(rows), &message);
        h.kind = TSendHandOver::Personal;
        h.mobileRows = lists.mobileRows;
        h.mobileNumbers = lists.phoneList;
        h.phsRows = lists.phsRows;
        h.phsNumbers = lists.telList;
        h.phoneCid = lists.phoneCid;
        h.telCid = lists.telCid;
    }
    if (AddressHooks().openSendForm)
        AddressHooks().openSendForm(h);
}

// The long-SMS button passes true, so the kind is Long and the hook passes the PHS rows along. The
// menu's N8 passes false, so the kind is LongFromMenu and no PHS rows are passed.
void Tfram_Address::longHandOver(bool keepPhs)
{
    if (hasRowsAndSelection())
        longHandOver(SelectedRows(), keepPhs);
}

void Tfram_Address::longHandOver(const QList<int>& rows, bool keepPhs)
{
    TSendHandOver h;
    {
        THourglass wait;
        const TStandardHandOver s = BuildLongHandOver(model_->Keys(rows), keepPhs);
        h.kind = keepPhs ? TSendHandOver::Long : TSendHandOver::LongFromMenu;
        h.mobileRows = s.mobileRows;
        h.mobileNumbers = s.mobileNumbers;
        h.phsRows = s.phsRows;
        h.phsNumbers = s.phsNumbers;
    }
    if (AddressHooks().openSendForm)
        AddressHooks().openSendForm(h);
}

void Tfram_Address::btnframSendlongSmsClick() { longHandOver(true); }
void Tfram_Address::N8Click() { longHandOver(false); }

// Lists every row index from 0 to rowCount-1.
QList<int> Tfram_Address::AllRows() const
{
    QList<int> rows;
    rows.reserve(model_->rowCount());
    for (int i = 0; i < model_->rowCount(); ++i)
        rows << i;
    return rows;
}

// Sends to the whole grid regardless of the selection; nothing happens when the grid is empty.
void Tfram_Address::SendAllStandard()
{
    if (model_->rowCount() > 0)
        standardHandOver(AllRows());
}

void Tfram_Address::SendAllPersonal()
{
    if (model_->rowCount() > 0)
        personalHandOver(AllRows());
}

void Tfram_Address::SendAllLong()
{
    // Long SMS go to mobile numbers only.
    if (model_->rowCount() > 0)
        longHandOver(AllRows(), false);
}
