// pSms: the message-folder frame: one folder's messages in a paged grid, with
// search, paging and the popup commands (forward, resend, reply, export, move,
// copy, delete).
#pragma once

#include "messaging/SmsFolders.h"

#include <QAbstractTableModel>
#include <QGroupBox>
#include <QSqlDatabase>
#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

// A grid column of a layout: caption, bound field, width, visible.
struct TSmsGridColumn {
    QString Caption;
    QString Field;
    int Width = 0;
    bool Visible = true;
};
// The send-side layout (0) or the inbox layout (any other value of inbox = true).
const QList<TSmsGridColumn>& SmsGridLayout(bool inbox);

// The page rows under a layout's columns.
class TSmsPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetLayout(const QList<TSmsGridColumn>& columns);
    void SetPage(const TSmsPage& page);
    void Clear();
    const TSmsPage& Page() const { return page_; }
    const QList<TSmsGridColumn>& Layout() const { return cols_; }
    // The value of a field in a row (invalid when the page has no such column).
    QVariant Value(int row, const QString& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    QList<TSmsGridColumn> cols_;
    QList<int> map_;  // layout column -> page column
    TSmsPage page_;
};

// What the frame needs from the rest of the program. Unset members fall back as noted.
struct TSmsFrameEnv {
    std::function<QSqlDatabase()> Db;      // the main database (default: the connection "MainCon")
    std::function<QSqlDatabase()> ReadDb;  // connection for reading the grid (default: "ReadMainCon", else Db)
    std::function<void()> RefreshInfoCount;
    // Save dialog: the chosen file name, empty on cancel (default: the shared save dialog).
    std::function<QString(QWidget* parent, const QString& filter)> GetSaveFileName;
    // The long-SMS form with its text and mobile numbers (default: the standard form).
    std::function<void(const QString& text, const QStringList& mobiles)> OpenLongSms;
    // The phrase library's "add" dialog; "加入短语库" stays disabled while unset.
    std::function<void(const QString& text)> ShowSendSmsAddLib;
    // The number-location dialog, mode 1; "查看归属地" stays disabled while unset.
    std::function<void(int mode, const QString& number)> ShowSearchPhoneInfo;
};
TSmsFrameEnv& SmsFrameEnv();

class Tfram_Sms : public QGroupBox {
    Q_OBJECT
public:
    explicit Tfram_Sms(QWidget* parent = nullptr);

    // The main window's instance hides "转移到..." and "复制到...".
    void SetMainWindowInstance(bool on);

    // Columns for the send side (layout != 0) or the inbox (0).
    void GetViewSms(int layout);
    // Page 1 of the folder in browse mode with its count.
    void RefreshSmsData(int folder);
    // The jump's fetch of page n.
    void ShowPageCountInfo(int n);
    // The previous (direction 1) or next (direction 2) page; page is the new CurrentPage.
    void ShowPageInfo(int page, int direction);
    // Labels after a count.
    void ShowCountLabels();
    // Puts a fetched page into the grid (first row current) and notes its keys.
    void ShowPage(const TSmsPage& page);
    // The page shown, read again with the same folder, filter, page and chosen rows
    // (after the database file was replaced).
    void ReloadPage();
    const TSmsFilter& Filter() const { return filter_; }

    // Handlers.
    void cxButton1Click();  // 查找
    void cxButton2Click();  // 清除内容
    void btnPreviousPageClick();
    void btnNextPageClick();
    void btnJumpToClick();
    void cxGrid1DBTableView1SelectionChanged();
    void cxGrid1DBTableView1CellClick();
    void PopupMenu1Popup();
    void N1Click();   // 转发
    void N3Click();   // 重新发送
    void N14Click();  // 回复短信
    void N4Click();   // 加入短语库
    void N6Click();   // 本页短信
    void N7Click();   // 选定短信
    void N15Click();  // 所有短信
    void N9Click();   // 转移到...
    void N10Click();  // 复制到...
    void N11Click();  // 删除 / 清空垃圾箱
    void N13Click();  // 查看归属地

    // Selected grid rows in selection order; the focused (current) row, -1 when none.
    QList<int> SelectedRows() const;
    int FocusedRow() const;
    TSmsPageModel* Model() const { return model_; }

    // Controls, under the form's names.
    QDateEdit* cxDateEdit1 = nullptr;
    QDateEdit* cxDateEdit2 = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QLabel* cxLabel6 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QLabel* cxLabel4 = nullptr;
    QLabel* cxLabel7 = nullptr;
    QPushButton* btnPreviousPage = nullptr;
    QPushButton* btnNextPage = nullptr;
    QLineEdit* cxTextEdit2 = nullptr;
    QPushButton* btnJumpTo = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N3 = nullptr, *N14 = nullptr, *N4 = nullptr, *N5 = nullptr, *N6 = nullptr,
            *N7 = nullptr, *N15 = nullptr, *N9 = nullptr, *N10 = nullptr, *N11 = nullptr, *N13 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSqlDatabase db() const;
    QSqlDatabase readDb() const;
    TSmsFolderPager pager() const;
    bool hasRows() const;
    bool hasSelection() const;
    // The number of cells cut at the format's limit.
    int exportXls(const QString& path, const TSmsPage* page);
    QStringList visibleCaptions() const;
    QString fieldText(int row, const QString& field) const;
    void openSendForm(const QString& text, const QStringList& numbers, bool longRow, bool withText);
    void moveOrCopy(int mode);
    void buildUi();

    TSmsPageModel* model_ = nullptr;
    TSmsFilter filter_;
    bool inboxLayout_ = false;
};
