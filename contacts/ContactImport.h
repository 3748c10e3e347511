// pInsertInfo logic: the preview of a spreadsheet or CSV file, the mapping of its
// columns to contact fields and the import itself, all read before anything is written.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// A field the import offers: kind 99 a date, 6 a fixed column, 1-4 a user field.
struct TImportField {
    QString fieldName, displayName;
    int kind = 6;
};
QList<TImportField> ImportFields(QSqlDatabase db);

// One file column as the mapping list shows it.
struct TImportColumn {
    QString fileField;   // "F1", "F2", ...
    int column = 0;      // its real column in the sheet (1-based)
    QString first, second;
};

struct TImportPreview {
    QStringList sheets;  // workbooks only
    bool workbook = false;
    int sheet = 0;
    QList<TImportColumn> columns;
    QString error;
};
class TSheetReader;

// The columns of a file's sheet (and the sheet names of a workbook).
TImportPreview PreviewImportFile(const QString& path, int sheet = 0);
// The same of the reader's active sheet, the reader open for a preview
// (TSheetLoad::Head): an import through it then reads no file again when the
// preview holds the whole sheet.
TImportPreview PreviewImportSheet(const TSheetReader& reader);

struct TImportMapping {
    int column = 0;      // real column in the sheet
    QString fieldName;
    int kind = 6;
};

struct TImportOptions {
    bool firstRowTitles = false;
    bool location = false;  // 自动添加手机归属地
    bool identity = false;  // 按身份证号码填充生日、性别
    QList<qint64> groups;
};

struct TImportResult {
    bool ok = false;       // false: nothing was written (error says why)
    QString error;
    int imported = 0;
    int skipped = 0;       // no mobile or PHS number
    int refused = 0;       // rows the database refused
    QString refusal;       // the first refusal's reason
    int unknownCells = 0;  // formula cells of the file whose value is not known (read as empty)
    QStringList unknownCellNames;  // the first of them, "Sheet!B3"
    int longTextCells = 0;  // cells whose text passes a cell's length (read as empty)
    QStringList longTextCellNames;  // the first of them, "第 2 行第 3 列"
    QString locationError;  // why the location file stopped answering (later rows have no location)
};

// Checks of the import button, in order; empty when the import may go on.
// badRow is the mapping row that has no field.
QString CheckImportMapping(const QList<bool>& checked, const QStringList& fields, bool location, bool identity,
                           int* badRow = nullptr);

// Inserts every contact and its memberships as the rows are read, in one
// transaction: a file found damaged on the way writes nothing.
// progress(done, total) is called between rows, in thousandths of the file read.
// While it runs, the outbox and receive jobs wait (the reader's pump may run
// the window's events inside the transaction).
TImportResult ImportContacts(QSqlDatabase db, QSqlDatabase phoneDb, const TSheetReader& reader,
                             const QList<TImportMapping>& mapping, const TImportOptions& options,
                             const std::function<void(int, int)>& progress = {});
// The same through a reader of its own on a sheet of the file.
TImportResult ImportContacts(QSqlDatabase db, QSqlDatabase phoneDb, const QString& path, int sheet,
                             const QList<TImportMapping>& mapping, const TImportOptions& options,
                             const std::function<void(int, int)>& progress = {});

// IsNumber and FormatDateText of the import.
bool ImportIsNumber(const QString& text);
QString ImportDateText(const QString& text);

inline const QString ImportDoneFormat = QStringLiteral("总共导入 %1 条记录!");
