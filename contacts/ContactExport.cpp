#include "contacts/ContactExport.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "platform/TextExport.h"
#include "platform/XlsWriter.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QFileInfo>

QList<TViewField> ExportColumns(QSqlDatabase db)
{
    QList<TViewField> out;
    for (const TViewField& f : TGridViewStore(db).OfferedFields()) {
        const QString col = CheckedCustomerColumn(f.fieldName);
        if (!col.isEmpty())
            out.append({col, f.displayName});
    }
    return out;
}

QString ExportTargetPath(const QString& typed, TExportType type, const QDateTime& now, const QString& appPath)
{
    const QString ext = type == TExportType::Xls ? QStringLiteral(".xls") : QStringLiteral(".csv");
    const QString path = typed.trimmed();
    if (path.isEmpty())
        return QDir(appPath).filePath(QStringLiteral("File/") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + ext);
    return path.contains(ext, Qt::CaseInsensitive) ? path : path + ext;
}

namespace {

// Runs the export statement and hands each row's texts to the sink.
template <class Row, class Sink>
void ReadRows(QSqlDatabase db, const QList<TViewField>& columns, Sink&& sink)
{
    if (columns.isEmpty())
        return;
    QStringList cols;
    for (const TViewField& c : columns)
        cols << '"' + c.fieldName + '"';
    QSqlQuery q = RunSql(db, "select " + cols.join(',') + " from TCustomer order by FCID");
    q.setForwardOnly(true);
    const int n = int(cols.size());
    while (q.next()) {
        Row r;
        r.reserve(n);
        for (int i = 0; i < n; ++i)
            r << q.value(i).toString();
        sink(std::move(r));
    }
}

} // namespace

bool ExportContacts(QSqlDatabase db, const QString& path, TExportType type, QString* error, int* cutCells)
{
    if (cutCells)
        *cutCells = 0;
    const QList<TViewField> columns = ExportColumns(db);
    QStringList captions;
    for (const TViewField& c : columns)
        captions << c.displayName;
    const QString folder = QFileInfo(path).absolutePath();
    if (!MakeFolders(folder)) {
        if (error)
            *error = QStringLiteral("无法创建文件夹：") + folder;
        return false;
    }
    if (type == TExportType::Csv) {
        TTextExportOptions o;
        o.separator = QStringLiteral(",");
        o.separatorAfterEach = false;
        o.quoteValues = true;
        o.utf8WhenUnencodable = true;
        return WriteTextExport(
            path, captions,
            [&](const std::function<void(const QStringList&)>& put) {
                ReadRows<QStringList>(db, columns, [&put](QStringList&& r) { put(r); });
            },
            o, error);
    }
    // Text cells keep leading zeros and dates as they are stored; rows go to
    // the file as the query gives them.
    return ExportGridToXls(
        path, captions,
        [&](const std::function<void(const QVariantList&)>& put) {
            ReadRows<QVariantList>(db, columns, [&put](QVariantList&& r) { put(r); });
        },
        error, QStringLiteral("Sheet1"), cutCells);
}
