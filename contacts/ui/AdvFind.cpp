/*
 * A dialog for building a list of conditions on contact fields and then either running them or
 * handing them back. The field combo decides which editors show: text fields use the text operator
 * combo and one keyword, and date fields use the date operator combo, an ignore-year box and one
 * or two dates. Each press of 添加 turns the current editors into a TConditionRow in rows_, and
 * refreshGrid redraws the whole list from rows_. On OK the rows are turned into one query
 * condition. Mode 3 stores that condition in Result; the other modes pass it to apply and close
 * only when apply does not throw.
 */
#include "contacts/ui/AdvFind.h"

#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QPushButton* Button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

// The table name is fixed, and the condition text and its binds are taken from c as they are, with
// no group or state filter added.
TAddressStatement ConditionStatement(const TQueryCondition& c)
{
    return {QStringLiteral("TCustomer"), c.condition, c.binds};
}

// Mode 3 changes the OK caption and is the only mode that reads the given lines back into rows.
Tfrm_AdvFind::Tfrm_AdvFind(int mode, const QStringList* lines, std::function<void(const TAddressStatement&)> apply,
                           QWidget* parent)
    : Tfrm_Basic(parent), mode_(mode), apply_(std::move(apply))
{
    setObjectName("frm_AdvFind");
    setWindowTitle(QStringLiteral("高级查询"));
    resize(620, 460);
    auto* defBox = new QGroupBox(QStringLiteral("条件定义"), this);
    auto* def = new QGridLayout(defBox);
    cxComboBox1 = new QComboBox(defBox);
    cxComboBox2 = new QComboBox(defBox);
    // The index of this combo is stored as the row's tj as it is, so the order of
    // TextOperatorCaptions must match what OperatorWord and BuildQueryCondition expect.
    cxComboBox2->addItems(TextOperatorCaptions());
    cxComboBox3 = new QComboBox(defBox);
    // Date operators are stored as this combo's index plus 10, which keeps them apart from the
    // text operators.
    cxComboBox3->addItems(DateOperatorCaptions());
    cxTextEdit1 = new QLineEdit(defBox);
    cxCheckBox1 = new QCheckBox(QStringLiteral("忽略年份"), defBox);
    cxDateEdit1 = new QDateEdit(QDate::currentDate(), defBox);
    cxDateEdit2 = new QDateEdit(QDate::currentDate(), defBox);
    for (QDateEdit* d : {cxDateEdit1, cxDateEdit2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    lblTo = new QLabel(QStringLiteral("至"), defBox);
    def->addWidget(new QLabel(QStringLiteral("查找字段"), defBox), 0, 0);
    def->addWidget(cxComboBox1, 0, 1);
    def->addWidget(new QLabel(QStringLiteral("条件"), defBox), 0, 2);
    def->addWidget(cxComboBox2, 0, 3);
    def->addWidget(cxComboBox3, 0, 4);
    def->addWidget(new QLabel(QStringLiteral("关键字"), defBox), 1, 0);
    def->addWidget(cxTextEdit1, 1, 1);
    def->addWidget(cxCheckBox1, 1, 2);
    def->addWidget(cxDateEdit1, 1, 3);
    def->addWidget(lblTo, 1, 4);
    def->addWidget(cxDateEdit2, 1, 5);

    auto* listBox = new QGroupBox(QStringLiteral("查询条件列表"), this);
    auto* list = new QVBoxLayout(listBox);
    auto* logic = new QHBoxLayout;
    logic->addWidget(new QLabel(QStringLiteral("查询条件逻辑关系："), listBox));
    rbAnd = new QRadioButton(QStringLiteral("并关系"), listBox);
    rbOr = new QRadioButton(QStringLiteral("或者关系"), listBox);
    // Or is the default connector for new rows.
    rbOr->setChecked(true);
    logic->addWidget(rbAnd);
    logic->addWidget(rbOr);
    logic->addStretch();
    list->addLayout(logic);
    cxGrid1 = new QTableWidget(0, 5, listBox);
    cxGrid1->setHorizontalHeaderLabels({"关系", "查找字段", "查找条件", "关键字1", "关键字2"});
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->addWidget(cxGrid1);
    auto* rowButtons = new QHBoxLayout;
    cxButton3 = Button(QStringLiteral("添加[&A]"), "cxButton3", listBox);
    cxButton4 = Button(QStringLiteral("删除[&D]"), "cxButton4", listBox);
    cxButton5 = Button(QStringLiteral("全部删除"), "cxButton5", listBox);
    rowButtons->addStretch();
    for (QPushButton* b : {cxButton3, cxButton4, cxButton5})
        rowButtons->addWidget(b);
    list->addLayout(rowButtons);

    cxButton1 = Button(mode_ == 3 ? QStringLiteral("确定") : QStringLiteral("查找[&F]"), "cxButton1", this);
    cxButton2 = Button(QStringLiteral("取消[&C]"), "cxButton2", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(defBox);
    main->addWidget(listBox, 1);
    main->addLayout(buttons);

    // Filtered for Enter, which eventFilter turns into moving focus instead of pressing a button.
    for (QWidget* w : {static_cast<QWidget*>(cxComboBox1), static_cast<QWidget*>(cxComboBox2),
                       static_cast<QWidget*>(cxTextEdit1), static_cast<QWidget*>(cxDateEdit1),
                       static_cast<QWidget*>(cxDateEdit2), static_cast<QWidget*>(rbAnd), static_cast<QWidget*>(rbOr)})
        w->installEventFilter(this);
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("Tfrm_AdvFind.cxComboBox1Click", [this] { cxComboBox1Click(); }); });
    connect(cxComboBox2, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("Tfrm_AdvFind.cxComboBox2Click", [this] { operatorChanged(); }); });
    connect(cxComboBox3, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("Tfrm_AdvFind.cxComboBox3Click", [this] { operatorChanged(); }); });
    connect(cxButton3, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AdvFind.cxButton3Click", [this] { cxButton3Click(); }); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AdvFind.cxButton4Click", [this] { cxButton4Click(); }); });
    connect(cxButton5, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AdvFind.cxButton5Click", [this] { cxButton5Click(); }); });
    connect(cxButton1, &QPushButton::clicked, this, [this] { Guarded("Tfrm_AdvFind.cxButton1Click", [this] { cxButton1Click(); }); });
    // Cancel is not guarded because reject cannot fail in a way worth logging.
    connect(cxButton2, &QPushButton::clicked, this, [this] { reject(); });

    // If loading the fields throws, fields_ stays empty, the field combo gets index -1 and 添加 does
    // nothing.
    Guarded("Tfrm_AdvFind.FormShow", [&] {
        if (mode_ == 3 && lines)
            rows_ = ReadConditionLines(*lines);
        fields_ = QueryFields(ContactsMainDb());
        for (const TQueryField& f : fields_)
            cxComboBox1->addItem(f.displayName, f.fieldName);
    });
    // The handler is called directly so the editors get the right visibility even when setting the
    // index raised no signal.
    cxComboBox1->setCurrentIndex(fields_.isEmpty() ? -1 : 0);
    cxComboBox1Click();
    refreshGrid();
}

void Tfrm_AdvFind::cxComboBox1Click()
{
    const int i = cxComboBox1->currentIndex();
    // The range check covers index -1, which an empty field list gives.
    const bool date = i >= 0 && i < fields_.size() && fields_[i].isDate;
    cxCheckBox1->setVisible(date);
    cxComboBox3->setVisible(date);
    cxComboBox2->setVisible(!date);
    cxTextEdit1->setVisible(!date);
    operatorChanged();
}

void Tfrm_AdvFind::operatorChanged()
{
    // isHidden is used rather than isVisible because, while the constructor runs, the dialog is
    // not shown yet and isVisible would be false for every child.
    const bool date = !cxComboBox3->isHidden();
    if (!date) {
        const int op = cxComboBox2->currentIndex();
        // Text operators 3 and 4 hide the keyword edit, and the clear on the next line makes
        // cxButton3Click store an empty keystr1 for them.
        cxTextEdit1->setVisible(op != 3 && op != 4);
        cxTextEdit1->clear();
        cxDateEdit1->hide();
        cxDateEdit2->hide();
        lblTo->hide();
        return;
    }
    // For example, date combo index 14 gives tj 24, which shows both dates and the 至 label;
    // indexes 11 to 13 show only the first date, and lower indexes show no date.
    const int tj = cxComboBox3->currentIndex() + 10;
    cxDateEdit1->setVisible(tj >= 21 && tj <= 24);
    cxDateEdit2->setVisible(tj == 24);
    lblTo->setVisible(tj == 24);
}

void Tfrm_AdvFind::cxButton3Click()
{
    const int i = cxComboBox1->currentIndex();
    if (i < 0 || i >= fields_.size())
        return;
    TConditionRow r;
    // The first row has no connector and stores "0". Later rows take "and" or "or" from the radio
    // buttons, so the connector sits on the row it joins to the rows above.
    r.orstr = rows_.isEmpty() ? QStringLiteral("0") : rbAnd->isChecked() ? QStringLiteral("and") : QStringLiteral("or");
    r.Fieldstr = fields_[i].displayName;
    r.FieldName = fields_[i].fieldName;
    if (!fields_[i].isDate) {
        r.tj = cxComboBox2->currentIndex();
        r.keystr1 = cxTextEdit1->text().trimmed();
    } else {
        r.tj = cxComboBox3->currentIndex() + 10;
        // With ignore-year checked, only month and day are stored, such as "03-15" instead of
        // "2024-03-15".
        const QString fmt = cxCheckBox1->isChecked() ? QStringLiteral("MM-dd") : QStringLiteral("yyyy-MM-dd");
        if (r.tj >= 21 && r.tj <= 24)
            r.keystr1 = cxDateEdit1->date().toString(fmt);
        if (r.tj == 24)
            r.keystr2 = cxDateEdit2->date().toString(fmt);
    }
    rows_.append(r);
    refreshGrid();
}

void Tfrm_AdvFind::cxButton4Click()
{
    const int row = cxGrid1->currentRow();
    // The current row of the grid is the index into rows_, because refreshGrid writes the rows in
    // the same order.
    if (rows_.isEmpty() || row < 0 || row >= rows_.size())
        return;
    rows_.removeAt(row);
    refreshGrid();
}

void Tfrm_AdvFind::cxButton5Click()
{
    rows_.clear();
    refreshGrid();
}

void Tfrm_AdvFind::refreshGrid()
{
    // The whole grid is rewritten from rows_ each time, and setItem replaces any item already in a
    // cell.
    cxGrid1->setRowCount(int(rows_.size()));
    for (int i = 0; i < rows_.size(); ++i) {
        const TConditionRow& r = rows_[i];
        const QStringList cells = {ConnectorText(r.orstr), r.Fieldstr, OperatorWord(r.tj).trimmed(), r.keystr1, r.keystr2};
        for (int c = 0; c < cells.size(); ++c)
            cxGrid1->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
}

void Tfrm_AdvFind::cxButton1Click()
{
    // Today's date is passed to the builder, which either returns a clause with binds or sets
    // error.
    const TQueryCondition c = BuildQueryCondition(rows_, QDate::currentDate());
    if (!c.Ok()) {
        ShowMsg(c.error, QStringLiteral("提示"), mtWarning, mbOK, this);
        return;
    }
    if (mode_ == 3) {
        // With no rows, mode 3 still accepts but leaves Result empty, and ShowAdvFind then leaves
        // the caller's result as it was.
        if (!rows_.isEmpty()) {
            for (const TConditionRow& r : rows_)
                Result.lines << StoredConditionLine(r);
            Result.description = ConditionDescription(rows_);
            Result.clause = c.clause;
        }
        accept();
        return;
    }
    try {
        // An empty apply simply closes the dialog with accept.
        if (apply_)
            apply_(ConditionStatement(c));
    } catch (const std::exception& e) {
        // The user may mend the rows; the dialog stays.
        WriteErrorLog("Tfrm_AdvFind.cxButton1Click Error " + ErrorText(e));
        return;
    }
    accept();
}

bool Tfrm_AdvFind::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true swallows Enter, so it never reaches the dialog's default button. The
        // edits jump to the connector radios, 或者关系 jumps to 添加, and any other watched control
        // moves to the next child.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cxTextEdit1 || watched == cxDateEdit1 || watched == cxDateEdit2)
                rbAnd->setFocus();
            else if (watched == rbOr)
                cxButton3->setFocus();
            else
                focusNextChild();
            return true;
        }
    }
    return Tfrm_Basic::eventFilter(watched, event);
}

bool ShowAdvFind(int mode, const QStringList* lines, std::function<void(const TAddressStatement&)> apply,
                 TAdvFindResult* result)
{
    // The dialog lives on the stack, so Result is copied out before it is destroyed.
    Tfrm_AdvFind f(mode, lines, std::move(apply));
    const bool ok = ExecDialog(f) == QDialog::Accepted;
    // Result is copied only when mode 3 filled it, that is, when rows existed on OK.
    if (ok && result && !f.Result.lines.isEmpty())
        *result = f.Result;
    return ok;
}
