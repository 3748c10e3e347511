/*
 * Shows a task query read-only in a table view. TTaskGridModel turns the completion column into a
 * check box, trims title and content, and makes cells selectable but not editable. Open stores the
 * connection and statement and calls Reopen. Reopen prepares the statement, binds values by
 * position, executes it, reads every row, then sets captions, hides the id and type columns and
 * reorders the rest. A "无数据" label over the viewport appears whenever there are no rows. When the
 * database is reopened, the stored statement runs again with the user's rows chosen again by id.
 */
#include "tasks/ui/TaskGrid.h"
#include "core/Public.h"

#include "core/DM.h"
#include "core/ui/GridPlace.h"

#include <QHeaderView>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

QVariant TTaskGridModel::data(const QModelIndex& index, int role) const
{
    // In the completion column the stored value becomes a check state and the display text is
    // suppressed, so the cell shows only a box; a stored 1 gives Qt::Checked.
    if (index.column() == tgComp) {
        if (role == Qt::CheckStateRole)
            return QSqlQueryModel::data(index, Qt::DisplayRole).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return QVariant();
    }
    // Title and content are trimmed for display only; every other role sees the raw value.
    if (role == Qt::DisplayRole && (index.column() == tgTitle || index.column() == tgContent))
        return QSqlQueryModel::data(index, role).toString().trimmed();
    return QSqlQueryModel::data(index, role);
}

Qt::ItemFlags TTaskGridModel::flags(const QModelIndex& index) const
{
    // ItemIsUserCheckable and ItemIsEditable are left out, so the completion box cannot be toggled
    // from the grid.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

TTaskGrid::TTaskGrid(QWidget* parent) : QTableView(parent), model_(new TTaskGridModel(this))
{
    setObjectName(QStringLiteral("cxGrid2"));
    setModel(model_);
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalHeader()->hide();
    // Each row is the font height plus 6 pixels; a 13-pixel font gives 19-pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    noData_ = new QLabel(QStringLiteral("无数据"), viewport());
    noData_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Mouse events pass through the label, so clicks and context menus still reach the table.
    noData_->setAttribute(Qt::WA_TransparentForMouseEvents);
    noData_->setStyleSheet(QStringLiteral("color: gray;"));
    showNoData();
    // Rows of a closed connection read as blanks: the statement runs again, and the
    // rows the user had chosen stay chosen.
    OnDatabaseReopened(this, [this] {
        // If no database was opened yet or there is no statement, there is nothing to rerun.
        if (!db_.isValid() || query_.Sql.isEmpty())
            return;
        // Rows are keyed by the hidden id read through the base model, bypassing the display
        // override.
        const TGridRowKey key = [this](int row) { return model_->QSqlQueryModel::data(model_->index(row, tgId)); };
        const TGridPlace place = KeepGridPlace(this, key);
        // If Reopen throws, the exception leaves the lambda before the saved place is restored.
        Reopen();
        RestoreGridPlace(this, place, key);
    });
}

void TTaskGrid::Open(QSqlDatabase db, const TTaskQuery& query)
{
    db_ = db;
    query_ = query;
    Reopen();
}

void TTaskGrid::Reopen()
{
    QSqlQuery q(db_);
    bool ok = q.prepare(query_.Sql);
    // Values bind by position: Values[0] fills the first placeholder, as the holiday click's date
    // fills :a1.
    for (int i = 0; ok && i < query_.Values.size(); ++i)
        q.bindValue(i, query_.Values.at(i));
    ok = ok && q.exec();
    // On any failure the model is emptied before the throw, so no rows of the previous statement
    // remain on screen.
    if (!ok) {
        model_->clear();
        showNoData();
        throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
    }
    model_->setQuery(std::move(q));
    // Read to the end: a half-read statement would stay open on the shared
    // connection between paints, and VACUUM (the backup) refuses to run beside it.
    while (model_->canFetchMore())
        model_->fetchMore();
    static const char* const captions[tgColumnCount] = {"FTaskID", "主题", "内容", "完成状态", "执行日期", "FTaskType", "执行时间"};
    // The loop stops at the smaller column count, so a statement with fewer columns gets only the
    // leading captions.
    for (int c = 0; c < tgColumnCount && c < model_->columnCount(); ++c)
        model_->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]));
    // Hiding and moving need all seven columns, because tgType and tgTime would not exist
    // otherwise.
    if (model_->columnCount() >= tgColumnCount) {
        setColumnHidden(tgId, true);
        setColumnHidden(tgType, true);
        // Shown as 主题, 完成状态, 执行日期, 执行时间, 内容.
        QHeaderView* h = horizontalHeader();
        const int order[] = {tgTitle, tgComp, tgDate, tgTime, tgContent};
        // Each column moves to visual slot i+1, after the hidden id. The resulting order is id,
        // title, comp, date, time, content, type. Looking up visualIndex each time keeps repeated
        // Reopens from shuffling the columns further.
        for (int i = 0; i < 5; ++i)
            h->moveSection(h->visualIndex(order[i]), i + 1);
    }
    showNoData();
}

int TTaskGrid::RowCount() const
{
    return model_->rowCount();
}

bool TTaskGrid::HasCurrentRow() const
{
    // After the model is cleared, currentIndex can point past the rows; the bound keeps current()
    // inside the model.
    return currentIndex().isValid() && currentIndex().row() < model_->rowCount();
}

QVariant TTaskGrid::current(int column) const
{
    if (!HasCurrentRow())
        return QVariant();
    // Reading through QSqlQueryModel::data returns the stored completion value, not the empty
    // display of the override.
    return model_->QSqlQueryModel::data(model_->index(currentIndex().row(), column));
}

qint64 TTaskGrid::CurrentTaskId() const
{
    return current(tgId).toLongLong();
}

int TTaskGrid::CurrentTaskType() const
{
    return current(tgType).toInt();
}

bool TTaskGrid::CurrentTaskComp() const
{
    return current(tgComp).toBool();
}

void TTaskGrid::FocusFirstRow()
{
    setFocus();
    // tgTitle is used because it is the first visible column; the id column is hidden.
    if (model_->rowCount() > 0)
        setCurrentIndex(model_->index(0, tgTitle));
}

void TTaskGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    // The label spans the viewport's width, so it has to be resized with the view.
    showNoData();
}

void TTaskGrid::showNoData()
{
    // The label sits 4 pixels from the top at its natural height and is visible only at zero rows.
    noData_->setGeometry(0, 4, viewport()->width(), noData_->sizeHint().height());
    noData_->setVisible(model_->rowCount() == 0);
}
