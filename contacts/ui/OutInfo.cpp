/*
 * Runs the contact export dialog: the user picks Excel or CSV and, if they want, a target path,
 * then the export button writes the contacts of the main database through ExportContacts. The
 * browse button fills the path box through the replaceable GetSaveFileName. ExportTargetPath turns
 * the box text, the chosen type, Now() and AppPath() into the file actually written. A successful
 * export records WrittenPath, shows a note that may report cut cells, and accepts; a failure is
 * reported and the dialog stays open.
 */
#include "contacts/ui/OutInfo.h"

#include "contacts/ContactExport.h"
#include "contacts/ContactsSql.h"
#include "contacts/ui/ContactsUi.h"
#include "core/Guard.h"
#include "core/Public.h"
#include "core/XlsCutNote.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/Hourglass.h"
#include "core/ui/ShowMsg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>


Tfrm_OutInfo::Tfrm_OutInfo(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_OutInfo");
    setWindowTitle(QStringLiteral("通讯录导出"));
    auto* typeBox = new QGroupBox(QStringLiteral("导出文件类型"), this);
    auto* typeRow = new QHBoxLayout(typeBox);
    rbExcel = new QRadioButton(QStringLiteral("Excel文件"), typeBox);
    rbExcel->setObjectName("rbExcel");
    rbCsv = new QRadioButton(QStringLiteral("Csv文件"), typeBox);
    rbCsv->setObjectName("rbCsv");
    rbExcel->setChecked(true);
    typeRow->addWidget(rbExcel);
    typeRow->addWidget(rbCsv);
    typeRow->addStretch();
    auto* pathBox = new QGroupBox(QStringLiteral("选择文件导出保存路径"), this);
    auto* pathLayout = new QVBoxLayout(pathBox);
    auto* pathRow = new QHBoxLayout;
    cxButtonEdit1 = new QLineEdit(pathBox);
    cxButtonEdit1->setObjectName("cxButtonEdit1");
    btnBrowse = new QPushButton(QStringLiteral("..."), pathBox);
    btnBrowse->setObjectName("btnBrowse");
    btnBrowse->setFixedWidth(32);
    pathRow->addWidget(cxButtonEdit1);
    pathRow->addWidget(btnBrowse);
    pathLayout->addLayout(pathRow);
    pathLayout->addWidget(new QLabel(QStringLiteral("说明：如果保存路径为空，默认为安装目录File文件夹"), pathBox));
    cxButton1 = new QPushButton(QStringLiteral("导出[&O]"), this);
    cxButton1->setObjectName("cxButton1");
    cxButton2 = new QPushButton(QStringLiteral("取消[&C]"), this);
    cxButton2->setObjectName("cxButton2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(typeBox);
    main->addWidget(pathBox);
    main->addLayout(buttons);
    // Replaceable seam; the default shows a save dialog with the given filter.
    GetSaveFileName = [](QWidget* parent, const QString& filter) {
        return ChooseSaveFile(parent, QString(), filter);
    };
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        Guarded("Tfrm_OutInfo.cxButtonEdit1PropertiesButtonClick", [this] { cxButtonEdit1PropertiesButtonClick(); });
    });
    connect(cxButton1, &QPushButton::clicked, this, [this] { Guarded("Tfrm_OutInfo.cxButton1Click", [this] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { reject(); });
}

void Tfrm_OutInfo::cxButtonEdit1PropertiesButtonClick()
{
    // The filter follows the radio button at browse time; switching the type later leaves the box
    // text unchanged.
    const QString filter = rbExcel->isChecked() ? QStringLiteral("Excel文件（*.xls）(*.xls)")
                                                : QStringLiteral("Csv文件（*.csv）(*.csv)");
    const QString path = GetSaveFileName(this, filter);
    // An empty result, such as a cancelled dialog, keeps the earlier path.
    if (!path.isEmpty())
        cxButtonEdit1->setText(path);
}

void Tfrm_OutInfo::cxButton1Click()
{
    const TExportType type = rbExcel->isChecked() ? TExportType::Xls : TExportType::Csv;
    // The final path comes from ExportTargetPath; Now is read here, so a replaced clock fixes the
    // time-based name.
    const QString path = ExportTargetPath(cxButtonEdit1->text(), type, Now(), AppPath());
    QString error;
    bool ok = false;
    // ExportContacts fills this count, and WithCutCellsNote turns it into the note of the success
    // message.
    int cut = 0;
    {
        THourglass busy;
        try {
            ok = ExportContacts(ContactsMainDb(), path, type, &error, &cut);
        } catch (const std::exception& e) {
            error = ErrorText(e);
        }
    }
    if (!ok) {
        // The dialog stays open so the user can pick another place.
        ReportContactsError("Tfrm_OutInfo.cxButton1Click", QStringLiteral("导出失败：") + error);
        return;
    }
    // Set only on success, so WrittenPath keeps the last file actually written.
    WrittenPath = path;
    ShowMsg(WithCutCellsNote(QStringLiteral("导出成功！"), cut, QStringLiteral("Tfrm_OutInfo.cxButton1Click"), path),
            QStringLiteral("提示"), mtInformation, mbOK, this);
    accept();
}

// True only after a successful export, since cancel rejects and a failure keeps the dialog open.
bool ShowOutInfo()
{
    Tfrm_OutInfo f;
    return ExecDialog(f) == QDialog::Accepted;
}
