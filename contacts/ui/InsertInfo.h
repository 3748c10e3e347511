// pInsertInfo: "通讯录导入", contacts from a spreadsheet or a CSV file.
#pragma once

#include "contacts/ContactImport.h"
#include "core/ui/Basic.h"
#include "messaging/ui/SheetMapping.h"
#include "platform/SheetReader.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class Tfrm_InsertInfo : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_InsertInfo(qint64 groupId, QWidget* parent = nullptr);

    // The file to preview (the open dialog's choice).
    void OpenFile(const QString& path);
    void SheetChosen(int sheet);
    // Maps a checked row to an offered field; false (with the message) when the field is taken.
    bool MapRow(int row, int fieldIndex);
    void btnImportClick();
    bool Imported() const { return imported_; }
    const QList<TImportField>& Fields() const { return fields_; }
    // The file previewed, which the import reads.
    const TSheetReader* Reader() const { return reader_.get(); }

    std::function<QString(QWidget*)> GetOpenFileName;

    TSheetMappingList* cxListView1 = nullptr;
    QComboBox* cxComboBox1 = nullptr;  // the field chooser: the list's
    QLabel* lblSheet = nullptr;
    QComboBox* cbSheets = nullptr;
    QTreeWidget* cxTreeView1 = nullptr;
    QCheckBox *cbTitles = nullptr, *cbLocation = nullptr, *cbIdentity = nullptr, *cbContinue = nullptr;
    QPushButton *btnOpen = nullptr, *btnImport = nullptr, *btnClose = nullptr;
    QProgressBar* cxProgressBar1 = nullptr;

    void done(int r) override;

private:
    void clearLists();

    QList<TImportField> fields_;
    std::unique_ptr<TSheetReader> reader_;
    QString path_;
    bool imported_ = false;
    bool running_ = false;
};

// True when an import ran during the visit.
bool ShowInsertInfo(qint64 groupId);
