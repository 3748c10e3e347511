// pAddCustomer: the contact editor form.
#pragma once

#include "contacts/CustomerStore.h"
#include "core/ui/Basic.h"

#include <QDate>
#include <QHash>
#include <QLineEdit>
#include <QSqlDatabase>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

// A date field that may be empty ("yyyy-MM-dd").
class TDateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget* parent = nullptr);
    QDate date() const;
    void setDate(const QDate& d);
    // Non-empty text that is not a date.
    bool isInvalid() const;
};

class Tfrm_AddCustomer : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_AddCustomer(QWidget* parent = nullptr);

    int Mode = 1;
    QString GroupIds;
    QString GroupNames;
    qint64 ContactId = 0;
    bool SavedInSeries = false;

    void FormShow();
    void btnSaveClick();
    void btnCancelClick();
    void cxMaskEdit1Exit();   // 手机: number check and location look-up
    void cxMaskEdit2Exit();   // 手机2: number check
    void cxTextEdit2Exit();   // 身份证号: identity-card rule
    void OpenGroupPopup();    // ticks the kept groups
    void CloseGroupPopup();   // hides the list and takes the ticked groups
    void GetGroup();
    void ProvincePicked(QComboBox* province, QComboBox* city);

    // Editors by column.
    QLineEdit* Text(const QString& column) const { return texts_.value(column); }
    TDateEdit* Date(const QString& column) const { return dates_.value(column); }
    QCheckBox* Check(const QString& column) const { return checks_.value(column); }
    QComboBox* Combo(const QString& column) const { return combos_.value(column); }
    QWidget* UserEditor(const QString& name) const { return userEditors_.value(name); }
    QLabel* UserLabel(int k) const;

    QTabWidget* cxPageControl1 = nullptr;
    QLineEdit* cxPopupEdit1 = nullptr;     // 分组
    QPushButton* btnGroupDrop = nullptr;
    QFrame* pnlGroups = nullptr;           // the drop-down
    QTreeWidget* tvGroups = nullptr;
    QPushButton* btnGroupOk = nullptr;     // 确定
    QPushButton* btnAddGroup = nullptr;    // 添加分组
    QPlainTextEdit* cxMemo1 = nullptr;     // 备注
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkSeries = nullptr;        // 连续添加联系人

    // Opens the phone-location database for one look-up (replaced by tests).
    static std::function<QSqlDatabase()>& TelAddrOpener();
    static std::function<void()>& TelAddrCloser();
    // Whether the user was told, this run, that number locations need the location file.
    static bool& LocationNoticeGiven();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addText(QWidget* page, const QString& column, int maxLength);
    void loadContact();
    void layoutUserFields();
    void clearForNext();
    bool collect(TCustomerValues* values);
    void focusField(QWidget* w);

    QHash<QString, QLineEdit*> texts_;
    QHash<QString, TDateEdit*> dates_;
    QHash<QString, QCheckBox*> checks_;
    QHash<QString, QComboBox*> combos_;
    QHash<QString, QWidget*> userEditors_;   // "zs1", "zd1", ...
    QList<QLabel*> userLabels_;
    QSet<QObject*> phoneKeyed_, numberKeyed_;
    bool loadFailed_ = false;
};
