// MmsRecords: the manager's send-records page (four boxes over the send log)
// and the packet-number list TfrmTelLst.
#pragma once

#include "core/ui/Basic.h"
#include "mmstool/MmsRecords.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QTabBar;
class QTableView;
class QToolButton;

namespace Zimbrel {

class TfrmMmsManage;
class TRecordModel;

class TfrmMmsRecords : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMmsRecords(QWidget* parent = nullptr);

    QTabBar* TabCtrlSendRecord = nullptr;
    QTableView* GrdSendRecord = nullptr;
    QPushButton* btnViewTels = nullptr;   // "查看号码"
    QPushButton* btnViewMms = nullptr;    // "查看彩信"
    QPushButton* btnResend = nullptr;     // "重发彩信"
    QPushButton* btnForward = nullptr;    // "转发彩信"
    QPushButton* btnExportMms = nullptr;  // "导出彩信"
    QPushButton* btnDelRecord = nullptr;  // "删除记录"
    QPushButton* btnExportList = nullptr; // "导出列表"
    QToolButton* btnClear = nullptr;      // "清空"
    QMenu* mnuClear = nullptr;            // one item per box
    QMenu* mnuGrid = nullptr;
    QProgressBar* pbClear = nullptr;

    // Shows the box's rows, newest first; the first row becomes current.
    void OpenSendRecord(int box);
    int Box() const;
    const QList<TMmsRecord>& Records() const;
    // The current row, or nullptr when the grid is empty.
    const TMmsRecord* CurrentRecord() const;

    void btnViewTelsClick();
    void btnViewMmsClick();
    void btnResendClick();
    void btnForwardClick();
    void btnExportMmsClick();
    void btnDelRecordClick();
    void btnExportListClick();
    // "清空" of a box: only the current tab's item is enabled.
    void ClearSendRecords(int box);
    void UpdateClearMenu();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TfrmMmsManage* manager() const;
    // No command runs while a box is being emptied or the manager sends.
    bool idle() const;
    // The current row's package file, or empty after the message.
    QString packageOf(const TMmsRecord& r, const QString& missingText);
    void reopen();

    TRecordModel* model_ = nullptr;
    bool clearing_ = false;
};

class TfrmTelLst : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit TfrmTelLst(const QString& sign, QWidget* parent = nullptr);
    QTableView* grdTel = nullptr;
    QLineEdit* edtTel = nullptr;
    QPushButton* btnSearch = nullptr; // "搜索[&S]"
    QPushButton* btnCancel = nullptr; // "取消[&C]"
    QStringList Numbers() const;
    void btnSearchClick();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString sign_;
    QStringListModel* model_ = nullptr;
};

// The numbers of a packet; true only when closed with OK (it has no OK).
bool ShowTelLst(const QString& sign);

// Puts the page into the manager window; called before the window is made.
void InstallMmsRecords();

} // namespace Zimbrel
