/*
 * Shows the holidays in four tabs, one per holiday kind, each with a read-only grid; the kind is
 * the tab index plus one. Opening the dialog and switching tabs reload that kind's rows from the
 * contacts database into rows_. rows_ is shared by all grids, so it always matches the grid of the
 * current tab only. Add and delete buttons exist only on the custom kind's tab, and deleting uses
 * the current grid row as an index into rows_. Closing the dialog drops the holiday cache.
 */
#include "tasks/ui/Holiday.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/ContactsUi.h"
#include "core/CodeSets.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "tasks/Holidays.h"
#include "tasks/ui/AddHoliday.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Cells are enabled and selectable but lack Qt::ItemIsEditable, which backs up the grid's
// NoEditTriggers.
QTableWidgetItem* cell(const QString& text)
{
    auto* it = new QTableWidgetItem(text);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return it;
}
} // namespace

Tfrm_Holiday::Tfrm_Holiday(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName(QStringLiteral("frm_Holiday"));
    setWindowTitle(QStringLiteral("节日管理"));
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    // t is zero-based while kinds start at 1, so the type column shows only on the custom kind's
    // tab, where t + 1 == CustomHolidayKind.
    for (int t = 0; t < 4; ++t) {
        auto* page = new QWidget(cxPageControl1);
        auto* v = new QVBoxLayout(page);
        QTableWidget* grid = new QTableWidget(0, ColCount, page);
        grid->setObjectName(QStringLiteral("cxGrid%1").arg(t + 1));
        grid->setHorizontalHeaderLabels({QStringLiteral("FHID"), QStringLiteral("节日名称"), QStringLiteral("日期类型"),
                                         QStringLiteral("节日日期")});
        grid->setColumnHidden(ColId, true);
        grid->setColumnHidden(ColType, t + 1 != CustomHolidayKind);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->verticalHeader()->hide();
        grid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
        v->addWidget(grid);
        cxGrid[t] = grid;
        // The add and delete buttons are created only on the custom kind's page; the connects
        // below use the pointers set here.
        if (t + 1 == CustomHolidayKind) {
            cxButton2 = new QPushButton(QStringLiteral("添加"), page);
            cxButton2->setObjectName(QStringLiteral("cxButton2"));
            cxButton3 = new QPushButton(QStringLiteral("删除"), page);
            cxButton3->setObjectName(QStringLiteral("cxButton3"));
            auto* h = new QHBoxLayout;
            h->addStretch();
            h->addWidget(cxButton2);
            h->addWidget(cxButton3);
            v->addLayout(h);
        }
        cxPageControl1->addTab(page, HolidayTabCaptions[t]);
    }
    btnCancel = new QPushButton(QStringLiteral("关闭[&C]"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(cxPageControl1, 1);
    main->addLayout(buttons);
    resize(460, 480);

    connect(cxButton2, &QPushButton::clicked, this, [this] { Guarded("Tfrm_Holiday.cxButton2Click", [this] { cxButton2Click(); }); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { Guarded("Tfrm_Holiday.cxButton3Click", [this] { cxButton3Click(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    // The initial fill runs before currentChanged is connected, so selecting tab 0 here cannot
    // start a second load through cxPageControl1Change.
    Guarded("Tfrm_Holiday.FormCreate", [this] { FormCreate(); });
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        Guarded("Tfrm_Holiday.cxPageControl1Change", [&] { cxPageControl1Change(index); });
    });
}

void Tfrm_Holiday::FormCreate()
{
    cxPageControl1->setCurrentIndex(0);
    ShowData(1);
}

void Tfrm_Holiday::cxPageControl1Change(int index) { ShowData(index + 1); }

void Tfrm_Holiday::ShowData(int kind)
{
    if (kind < 1 || kind > 4)
        return;
    QTableWidget* grid = cxGrid[kind - 1];
    // The old rows and grid contents are cleared first, so the grid is left empty if Rows throws.
    rows_.clear();
    grid->setRowCount(0);
    rows_ = THolidayStore(ContactsMainDb()).Rows(kind);
    grid->setRowCount(int(rows_.size()));
    for (int r = 0; r < rows_.size(); ++r) {
        const THolidayRow& h = rows_[r];
        grid->setItem(r, ColId, cell(QString::number(h.Id)));
        grid->setItem(r, ColName, cell(h.Name));
        grid->setItem(r, ColType, cell(HolidayTypeCaption(h.Type)));
        grid->setItem(r, ColDate, cell(h.Date));
    }
    // Selecting the first row gives the delete button a target right away; an empty kind leaves no
    // current row, so currentRow() gives -1.
    if (!rows_.isEmpty())
        grid->setCurrentCell(0, ColName);
}

void Tfrm_Holiday::cxButton2Click()
{
    if (ShowAddHoliday())
        ShowData(cxPageControl1->currentIndex() + 1);
}

// Grid rows are written in rows_ order and sorting is never enabled, so currentRow() indexes rows_
// directly. The checks keep deletion to the custom tab and to a row that exists.
void Tfrm_Holiday::cxButton3Click()
{
    const int kind = cxPageControl1->currentIndex() + 1;
    const int row = cxGrid[kind - 1]->currentRow();
    if (kind != CustomHolidayKind || rows_.isEmpty() || row < 0 || row >= rows_.size())
        return;
    // Only an OK answer goes on; Cancel or closing the message leaves the row in place.
    if (ShowMsg(HolidayDeleteAskText, QStringLiteral("提示"), mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    try {
        THolidayStore(ContactsMainDb()).DeleteCustom(rows_[row].Id);
    } catch (const std::exception& e) {
        // Nothing is deleted: the list stays as it is, the row chosen.
        ReportContactsError("Tfrm_Holiday.cxButton3Click", ErrorText(e));
        return;
    }
    // Reload so that the grid and rows_ drop the deleted row together.
    ShowData(kind);
}

void Tfrm_Holiday::FormClose()
{
    // The calendar's day headers read the table again at their next fill.
    DropHolidayCache();
    Tfrm_Basic::FormClose();
}

// Runs the dialog modally on the stack, so it is destroyed when this function returns.
bool ShowHoliday()
{
    Tfrm_Holiday f;
    return ExecDialog(f) == QDialog::Accepted;
}
