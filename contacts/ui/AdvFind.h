// pAdvFind: "高级查询", conditions on contact fields for the address book
// (mode 1), the contact picker (mode 2) and the task wizard (mode 3).
#pragma once

#include "contacts/AddressQuery.h"
#include "contacts/AdvFind.h"
#include "core/ui/Basic.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

// What mode 3 hands back to the wizard.
struct TAdvFindResult {
    QStringList lines;      // the condition rows, kept with the task
    QString description;    // the condition in words
    QString clause;         // the condition as SQL
};

class Tfrm_AdvFind : public Tfrm_Basic {
    Q_OBJECT
public:
    // apply runs the statement on the target of modes 1 and 2 and throws when it fails.
    Tfrm_AdvFind(int mode, const QStringList* lines, std::function<void(const TAddressStatement&)> apply,
                 QWidget* parent = nullptr);

    const QList<TConditionRow>& Rows() const { return rows_; }
    TAdvFindResult Result;

    void cxComboBox1Click(); // field chosen
    void cxButton3Click();   // 添加[&A]
    void cxButton4Click();   // 删除[&D]
    void cxButton5Click();   // 全部删除
    void cxButton1Click();   // 查找[&F] / 确定

    QComboBox* cxComboBox1 = nullptr; // 查找字段
    QComboBox* cxComboBox2 = nullptr; // text operators
    QComboBox* cxComboBox3 = nullptr; // date operators
    QLineEdit* cxTextEdit1 = nullptr; // 关键字
    QCheckBox* cxCheckBox1 = nullptr; // 忽略年份
    QDateEdit *cxDateEdit1 = nullptr, *cxDateEdit2 = nullptr;
    QLabel* lblTo = nullptr;
    QRadioButton *rbAnd = nullptr, *rbOr = nullptr;
    QTableWidget* cxGrid1 = nullptr;
    QPushButton *cxButton3 = nullptr, *cxButton4 = nullptr, *cxButton5 = nullptr, *cxButton1 = nullptr,
                *cxButton2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void operatorChanged();
    void refreshGrid();

    int mode_;
    std::function<void(const TAddressStatement&)> apply_;
    QList<TQueryField> fields_;
    QList<TConditionRow> rows_;
};

// The statement of the rows over every contact, whatever its group or state.
TAddressStatement ConditionStatement(const TQueryCondition& c);

// True on OK. Modes 1 and 2 apply the statement through apply; mode 3 fills result
// (and leaves it alone when no row was set).
bool ShowAdvFind(int mode, const QStringList* lines, std::function<void(const TAddressStatement&)> apply,
                 TAdvFindResult* result = nullptr);
