/*
 * Runs the contact import dialog. The user opens an Excel or CSV file, picks a sheet, maps file
 * columns to offered contact fields, ticks target groups, and imports. OpenFile reads the file
 * head into a TSheetReader kept in reader_. SheetChosen fills the mapping list from that sheet's
 * preview, and btnImportClick checks the mapping, builds the options and hands the same reader to
 * ImportContacts. running_ blocks re-entry while a read or an import runs, and imported_ makes
 * closing report Accepted.
 */
#include "contacts/ui/InsertInfo.h"

#include "contacts/ContactsSql.h"
#include "contacts/ui/AddCustomerForm.h"
#include "contacts/ui/ContactsUi.h"
#include "contacts/ui/GroupTree.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/SheetUnknownNote.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString Caption = QStringLiteral("提示");
// Column indices that follow TSheetMappingList::ColHidden: btnImportClick reads the mapped field
// name from ColField and its kind, as an integer, from ColKind.
enum { ColField = TSheetMappingList::ColHidden, ColKind };
QPushButton* Button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

Tfrm_InsertInfo::Tfrm_InsertInfo(qint64 groupId, QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_InsertInfo");
    setWindowTitle(QStringLiteral("通讯录导入"));
    resize(760, 520);
    cxListView1 = new TSheetMappingList("Tfrm_InsertInfo", {QStringLiteral("字段名称"), QStringLiteral("字段类型")}, this);
    cxComboBox1 = cxListView1->Chooser();
    lblSheet = new QLabel(QStringLiteral("请选择要导入的表单"), this);
    cbSheets = new QComboBox(this);
    // The sheet picker stays hidden until OpenFile finds that the preview is a workbook.
    lblSheet->hide();
    cbSheets->hide();
    cxTreeView1 = new QTreeWidget(this);
    cxTreeView1->setHeaderLabel(QStringLiteral("请选择导入数据归属到哪(几个)组"));
    cbTitles = new QCheckBox(QStringLiteral("设置文件第一行数据为标题"), this);
    cbLocation = new QCheckBox(QStringLiteral("自动添加手机归属地"), this);
    cbIdentity = new QCheckBox(QStringLiteral("按身份证号码填充生日、性别"), this);
    cbContinue = new QCheckBox(QStringLiteral("继续从其他数据源导入"), this);
    btnOpen = Button(QStringLiteral("选择导入文件[&O]"), "btnOpen", this);
    btnImport = Button(QStringLiteral("导入数据[&I]"), "btnImport", this);
    btnClose = Button(QStringLiteral("关闭[&C]"), "btnClose", this);
    cxProgressBar1 = new QProgressBar(this);
    cxProgressBar1->hide();

    auto* right = new QVBoxLayout;
    right->addWidget(lblSheet);
    right->addWidget(cbSheets);
    right->addWidget(cxTreeView1, 1);
    for (QCheckBox* c : {cbTitles, cbLocation, cbIdentity, cbContinue})
        right->addWidget(c);
    right->addWidget(new QLabel(QStringLiteral("注意：第1，2选项，会影响导入速度"), this));
    auto* top = new QHBoxLayout;
    top->addWidget(cxListView1, 3);
    top->addLayout(right, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxProgressBar1, 1);
    for (QPushButton* b : {btnOpen, btnImport, btnClose})
        buttons->addWidget(b);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);

    // A replaceable function member; the default shows an open dialog filtered to xls, xlsx and
    // csv.
    GetOpenFileName = [](QWidget* parent) {
        return ChooseOpenFile(parent, QString(), QStringLiteral("Excel文件(*.xls *.xlsx);;CSV文件(*.csv)"));
    };
    connect(btnOpen, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_InsertInfo.cxButton1Click", [this] {
            const QString p = GetOpenFileName(this);
            // An empty choice, such as a cancelled dialog, reopens path_. When nothing was opened
            // before, that path is empty and OpenFile returns at once.
            OpenFile(p.isEmpty() ? path_ : p);
        });
    });
    connect(btnImport, &QPushButton::clicked, this, [this] { Guarded("Tfrm_InsertInfo.cxButton2Click", [this] { btnImportClick(); }); });
    // Close gives Accepted once any import has run; done enforces the same rule.
    connect(btnClose, &QPushButton::clicked, this, [this] { done(imported_ ? Accepted : Rejected); });
    connect(cbSheets, &QComboBox::activated, this, [this](int i) { Guarded("Tfrm_InsertInfo.cxComboBox2Click", [this, i] { SheetChosen(i); }); });

    Guarded("Tfrm_InsertInfo.FormShow", [&] {
        // No root caption, so there is no id-0 node, and a nonzero groupId pre-ticks the node with
        // that id.
        FillGroupTree(cxTreeView1, QString(), true);
        cxTreeView1->expandAll();
        for (QTreeWidgetItem* n : TreeNodes(cxTreeView1))
            if (NodeGroupId(n) == groupId && groupId != 0)
                n->setCheckState(0, Qt::Checked);
        fields_ = ImportFields(ContactsMainDb());
        QList<TMappingField> offered;
        for (const TImportField& f : fields_)
            offered.append({f.displayName, {f.fieldName, QString::number(f.kind)}});
        cxListView1->SetFields(offered);
    });
}

void Tfrm_InsertInfo::clearLists()
{
    cxListView1->ClearColumns();
}

void Tfrm_InsertInfo::OpenFile(const QString& path)
{
    // Ignored while running_, so a click during a read or an import does nothing.
    if (path.isEmpty() || running_)
        return;
    // The file is read once, for its first sheet; the window paints meanwhile.
    auto reader = std::make_unique<TSheetReader>();
    reader->setPump(PaintWhileBusy);
    bool opened;
    {
        // Sets running_ for the block and restores the old value at its end, even on an exception,
        // so the guards hold while the pump paints.
        const QScopedValueRollback busyFlag(running_, true);
        THourglass busy;
        opened = reader->open(path, TSheetLoad::Head);
    }
    if (!opened) {
        ShowMsg(reader->errorText(), Caption, mtWarning, mbOK, this);
        return;
    }
    reader_ = std::move(reader);
    path_ = path;
    const TImportPreview p = PreviewImportSheet(*reader_);
    cbSheets->clear();
    cbSheets->addItems(p.sheets);
    lblSheet->setVisible(p.workbook);
    cbSheets->setVisible(p.workbook);
    // Previews the first sheet; running_ is already restored here, so SheetChosen does not return
    // early.
    SheetChosen(0);
}

void Tfrm_InsertInfo::SheetChosen(int sheet)
{
    if (running_ || !reader_)
        return;
    // The columns are cleared before the read, so a sheet that fails leaves the list empty.
    clearLists();
    bool chosen;
    {
        const QScopedValueRollback busyFlag(running_, true);
        THourglass busy;
        chosen = reader_->selectSheet(sheet);
    }
    if (!chosen) {
        // The reader is closed by a sheet it could not read; the file is opened anew next time.
        ShowMsg(reader_->errorText(), Caption, mtWarning, mbOK, this);
        // With reader_ null, SheetChosen and btnImportClick return until a file is opened again.
        reader_.reset();
        return;
    }
    const TImportPreview p = PreviewImportSheet(*reader_);
    for (const auto& c : p.columns)
        cxListView1->AddColumn(c.fileField, c.first, c.second, c.column);
}

bool Tfrm_InsertInfo::MapRow(int row, int fieldIndex) { return cxListView1->Map(row, fieldIndex); }

void Tfrm_InsertInfo::btnImportClick()
{
    if (running_)
        return;
    cxListView1->CommitChooser(true);
    QList<bool> checked;
    QStringList mapped;
    for (int i = 0; i < cxListView1->topLevelItemCount(); ++i) {
        checked << cxListView1->IsChecked(i);
        mapped << cxListView1->topLevelItem(i)->text(ColField);
    }
    int bad = -1;
    // bad stays -1 unless the check names a row; a non-empty refusal stops the import, and a named
    // row gets focus.
    const QString refusal = CheckImportMapping(checked, mapped, cbLocation->isChecked(), cbIdentity->isChecked(), &bad);
    if (!refusal.isEmpty()) {
        ShowMsg(refusal, Caption, mtWarning, mbOK, this);
        if (bad >= 0)
            cxListView1->setCurrentItem(cxListView1->topLevelItem(bad));
        return;
    }
    if (ShowMsg(QStringLiteral("您确定要把所选的文件数据字段导入到数据库吗？"), Caption, mtConfirmation, mbOKCancel, this) != mrOk)
        return;
    // Checked after the confirmation: when a failed sheet closed the reader, the import ends
    // without a message.
    if (!reader_)
        return;
    QList<TImportMapping> mapping;
    // Only checked rows are mapped: the row's UserRole data, the field name and the kind read from
    // ColKind.
    for (int i = 0; i < checked.size(); ++i)
        if (checked[i])
            mapping.append({cxListView1->topLevelItem(i)->data(0, Qt::UserRole).toInt(), mapped[i],
                            cxListView1->topLevelItem(i)->text(ColKind).toInt()});
    TImportOptions o;
    o.firstRowTitles = cbTitles->isChecked();
    o.location = cbLocation->isChecked();
    o.identity = cbIdentity->isChecked();
    // Ticked nodes at any depth count, not only top-level ones.
    for (QTreeWidgetItem* n : TreeNodes(cxTreeView1))
        if (n->checkState(0) == Qt::Checked)
            o.groups << NodeGroupId(n);
    QSqlDatabase phone;
    // A failure to open the phone database is shown, but the import still runs with the default
    // QSqlDatabase.
    if (o.location) {
        try {
            phone = Tfrm_AddCustomer::TelAddrOpener()();
        } catch (const std::exception& e) {
            ShowMsg(ErrorText(e), Caption, mtError, mbOK, this);
        }
    }
    running_ = true;
    cxProgressBar1->setValue(0);
    cxProgressBar1->show();
    TImportResult r;
    {
        THourglass busy;
        // The rows the preview read, or the file again when the preview could
        // not hold them all or the file changed since; the reader's pump paints.
        r = ImportContacts(ContactsMainDb(), phone, *reader_, mapping, o,
                           [this](int done, int total) { cxProgressBar1->setValue(total ? done * 100 / total : 100); });
    }
    running_ = false;
    // The closer runs whenever location lookup was asked for, even when the opener threw.
    if (o.location)
        Tfrm_AddCustomer::TelAddrCloser()();
    // On failure the mapping list stays filled, so the user can adjust it and try again.
    if (!r.ok) {
        cxProgressBar1->hide();
        ShowMsg(QStringLiteral("导入失败，没有导入任何记录：") + r.error, Caption, mtError, mbOK, this);
        return;
    }
    cxProgressBar1->setValue(100);
    // Success clears the mapping columns, but reader_ and path_ stay set.
    clearLists();
    QString text = ImportDoneFormat.arg(r.imported);
    if (r.refused > 0)
        text += QStringLiteral("\n%1 条记录未能导入：").arg(r.refused) + r.refusal;
    if (!r.locationError.isEmpty())
        text += QStringLiteral("\n号码归属地未能全部填写：") + r.locationError;
    text = WithUnknownCellsNote(text, {r.unknownCells, r.unknownCellNames, r.longTextCells, r.longTextCellNames},
                                QStringLiteral("Tfrm_InsertInfo.btnImportClick"), path_);
    ShowMsg(text, Caption, mtInformation, mbOK, this);
    imported_ = true;
    // With 继续 ticked the dialog stays open for another file; imported_ is already set, so any
    // later close reports Accepted.
    if (cbContinue->isChecked()) {
        cxProgressBar1->hide();
        return;
    }
    accept();
}

// Closing is refused while an import or read runs; after any import the result becomes Accepted
// whatever r says.
void Tfrm_InsertInfo::done(int r)
{
    if (running_)
        return;
    Tfrm_Basic::done(imported_ ? Accepted : r);
}

// True exactly when the dialog ends Accepted, which done guarantees after any import.
bool ShowInsertInfo(qint64 groupId)
{
    Tfrm_InsertInfo f(groupId);
    return ExecDialog(f) == QDialog::Accepted;
}
