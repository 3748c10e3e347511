// The occurrence grid of the task and calendar frames (cxGrid2 / cxGridDBTableView1): a
// read-only view of a task query with "无数据" when it is empty.
#pragma once

#include "tasks/TaskLists.h"

#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTableView>

class QLabel;

// Columns of TaskListSelect, in its order.
enum TTaskGridColumn { tgId = 0, tgTitle, tgContent, tgComp, tgDate, tgType, tgTime, tgColumnCount };

class TTaskGridModel : public QSqlQueryModel {
    Q_OBJECT
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class TTaskGrid : public QTableView {
    Q_OBJECT
public:
    explicit TTaskGrid(QWidget* parent = nullptr);

    // Reopens the grid with the statement and its values; throws on a database failure
    // (the grid is then empty).
    void Open(QSqlDatabase db, const TTaskQuery& query);
    // Runs the last statement again (after an action changed rows).
    void Reopen();
    bool HasCurrentRow() const;
    qint64 CurrentTaskId() const;
    int CurrentTaskType() const;
    bool CurrentTaskComp() const;
    // Gives the grid the focus and makes its first row current.
    void FocusFirstRow();
    int RowCount() const;
    QLabel* NoDataLabel() const { return noData_; }
    TTaskGridModel* Model() const { return model_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QVariant current(int column) const;
    void showNoData();

    TTaskGridModel* model_;
    QLabel* noData_;
    QSqlDatabase db_;
    TTaskQuery query_;
};
