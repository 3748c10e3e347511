#include "contacts/ContactImport.h"
#include "core/Public.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "contacts/CustomerRules.h"
#include "contacts/CustomerStore.h"
#include "core/CodeSets.h"
#include "core/DbPump.h"
#include "core/Routines.h"
#include "messaging/SmsSend.h"
#include "platform/SheetReader.h"

#include <QFileInfo>
#include <QSqlError>

QList<TImportField> ImportFields(QSqlDatabase db)
{
    QSqlQuery q = RunSql(db,
        "select FFieldName,FDisplayName,FColNum,FFieldType from TCustomerGridViewLines "
        "where FFieldType=:a1 or (FFieldType>=:a2 and FFieldType<=:a3 and FVisible=:a4) order by FFieldType desc,FCGVID",
        {{":a1", int(cftBuiltinField)}, {":a2", int(cftText)}, {":a3", int(cftYesNo)}, {":a4", true}});
    QList<TImportField> out;
    while (q.next()) {
        const QString col = CheckedCustomerColumn(q.value(0).toString());
        if (col.isEmpty())
            continue;
        const int kind = q.value(2).toInt() == DateFieldMarker ? DateFieldMarker : q.value(3).toInt();
        out.append({col, q.value(1).toString().trimmed(), kind});
    }
    return out;
}

TImportPreview PreviewImportFile(const QString& path, int sheet)
{
    TSheetReader r;
    if (!r.open(path, TSheetLoad::Head)) {
        TImportPreview p;
        p.error = r.errorText();
        return p;
    }
    if (sheet > 0 && sheet < r.sheetCount() && !r.selectSheet(sheet)) {
        TImportPreview p;
        p.error = r.errorText();
        return p;
    }
    return PreviewImportSheet(r);
}

TImportPreview PreviewImportSheet(const TSheetReader& r)
{
    TImportPreview p;
    p.workbook = r.format() == TSheetFormat::Xls || r.format() == TSheetFormat::Xlsx;
    if (p.workbook)
        p.sheets = r.sheetNames();
    p.sheet = std::max(0, r.activeSheet());
    const TUsedRange u = r.usedRange();
    if (u.isEmpty())
        return p;
    for (int c = 1; c <= u.lastCol; ++c)
        p.columns.append({QStringLiteral("F%1").arg(c), c, r.text(u.firstRow, c), r.text(u.firstRow + 1, c)});
    return p;
}

QString CheckImportMapping(const QList<bool>& checked, const QStringList& fields, bool location, bool identity,
                           int* badRow)
{
    bool any = false;
    for (int i = 0; i < checked.size(); ++i) {
        if (!checked[i])
            continue;
        any = true;
        if (fields.value(i).isEmpty()) {
            if (badRow)
                *badRow = i;
            return QStringLiteral("您所选的文件字段没有完全对应数据库字段");
        }
    }
    if (!any)
        return QStringLiteral("您还没有选择文件字段！");
    auto mapped = [&](const char* col) {
        for (int i = 0; i < checked.size(); ++i)
            if (checked[i] && fields.value(i) == QLatin1String(col))
                return true;
        return false;
    };
    if (location && !mapped("FMobilePhone1"))
        return QStringLiteral("您还没有选择手机号码对应字段,不能选择自动添加手机归属地！");
    if (identity && !mapped("FIdentityCard"))
        return QStringLiteral("您还没有选择身份证号对应字段,不能选择按身份证号码填充生日,性别！");
    return QString();
}

bool ImportIsNumber(const QString& text)
{
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

QString ImportDateText(const QString& text)
{
    // Most cells already hold the stored form.
    if (text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid())
        return text;
    const QString t = FormatSysDateSep(text, u'-');
    for (const char* f : {"yyyy-M-d", "yyyy-M-d H:m:s", "yyyy-M-d H:m"}) {
        const QDateTime d = QDateTime::fromString(t.isEmpty() ? text : t, QString::fromLatin1(f));
        if (d.isValid())
            return d.date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    return text;
}

namespace {

QString CellValue(const TSheetCell& cell, int kind)
{
    if (kind == DateFieldMarker) {
        if (cell.isDate())
            return cell.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        return ImportDateText(cell.text.trimmed());
    }
    if (kind == cftNumber || kind == cftYesNo) {
        // A number field takes the number, not the zeros its format shows.
        const QString t = cell.isNumber() ? SheetNumberText(cell.number) : cell.text.trimmed();
        return ImportIsNumber(t) ? t : QStringLiteral("0");
    }
    return cell.text;
}

} // namespace

TImportResult ImportContacts(QSqlDatabase db, QSqlDatabase phoneDb, const QString& path, int sheet,
                             const QList<TImportMapping>& mapping, const TImportOptions& o,
                             const std::function<void(int, int)>& progress)
{
    TSheetReader r;
    if (!r.openForRows(path, sheet)) {
        TImportResult res;
        res.error = r.errorText();
        return res;
    }
    return ImportContacts(db, phoneDb, r, mapping, o, progress);
}

TImportResult ImportContacts(QSqlDatabase db, QSqlDatabase phoneDb, const TSheetReader& r,
                             const QList<TImportMapping>& mapping, const TImportOptions& o,
                             const std::function<void(int, int)>& progress)
{
    TImportResult res;
    QStringList columns;
    QList<int> kinds, sources;
    for (const TImportMapping& m : mapping) {
        const QString col = CheckedCustomerColumn(m.fieldName);
        if (col.isEmpty()) {
            res.error = QStringLiteral("不能导入的字段：") + m.fieldName;
            return res;
        }
        columns << col;
        kinds << m.kind;
        sources << m.column;
    }
    const int mobileAt = int(columns.indexOf(QStringLiteral("FMobilePhone1")));
    const int nameAt = int(columns.indexOf(QStringLiteral("FName")));
    const int idAt = int(columns.indexOf(QStringLiteral("FIdentityCard")));
    auto extra = [&](const char* col) {
        if (!columns.contains(QLatin1String(col)))
            columns << QString::fromLatin1(col);
        return int(columns.indexOf(QLatin1String(col)));
    };
    const int provAt = o.location ? extra("FMobile1Province") : -1;
    const int cityAt = o.location ? extra("FMobile1City") : -1;
    const int sexAt = o.identity ? extra("FSex") : -1;
    const int birthAt = o.identity ? extra("FBirthday") : -1;
    const int initialAt = nameAt >= 0 ? extra("FFistAlphabet") : -1;

    if (!r.isOpen()) {
        res.error = SheetMsgDamaged();
        return res;
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral(":v%1").arg(i);
    QSqlQuery ins(db), mem(db), undoMem(db), undo(db);
    QStringList quoted;
    for (const QString& c : columns)
        quoted << '"' + c + '"';
    if (!ins.prepare("insert into TCustomer(" + quoted.join(',') + ") values(" + marks.join(',') + ")") ||
        !mem.prepare(QStringLiteral("insert into TCustomerGroupInfo(FCustomerID,FGroupID) values(:a1,:a2)")) ||
        !undoMem.prepare(QStringLiteral("delete from TCustomerGroupInfo where FCustomerID=:a1")) ||
        !undo.prepare(QStringLiteral("delete from TCustomer where FCID=:a1"))) {
        res.error = DbErrorText(ins.lastError());
        return res;
    }
    // Rows go in as they are read, all in one transaction: a file found
    // damaged on the way rolls back and writes nothing.
    bool phoneOpen = phoneDb.isValid() && phoneDb.isOpen();
    QStringList v(columns.size());
    bool title = o.firstRowTitles;
    try {
        const TSmsSendClaim jobsWait;
        TUserWrite tr(db);
        const bool read = r.readRows([&](const TSheetRow& row) {
            if (title) {
                title = false;
                return true;
            }
            for (int i = 0; i < sources.size(); ++i)
                v[i] = CellValue(row.cell(sources[i]), kinds[i]);
            if (mobileAt >= 0) {
                const QString m = row.cell(sources[mobileAt]).text.trimmed();
                if (!IsMobilePhone(m) && !IsPhsPhone(m)) {
                    ++res.skipped;
                    return true;
                }
                v[mobileAt] = m;
            }
            if (o.location) {
                QString prov, city;
                if (phoneOpen) {
                    try {
                        LookupMobileLocation(phoneDb, v[mobileAt], &prov, &city);
                    } catch (const std::exception& e) {
                        // A file that stops answering within its bounds is asked no more.
                        phoneOpen = false;
                        res.locationError = QString::fromUtf8(e.what());
                        WriteErrorLog(QStringLiteral("Tfrm_InsertInfo.btnImportClick Error ") + res.locationError);
                        prov.clear();
                        city.clear();
                    }
                }
                v[provAt] = prov;
                v[cityAt] = city;
            }
            if (o.identity) {
                QString card = v[idAt].trimmed();
                for (QChar c : card)
                    if (!c.isDigit() && c != u'X' && c != u'x')
                        card.clear();
                const TIdentityCard id = CheckIdentityCard(card);
                v[sexAt] = id.derived ? id.sex : QString();
                v[birthAt] = id.derived ? id.birthday : QString();
            }
            if (initialAt >= 0)
                v[initialAt] = NameInitial(v[nameAt].trimmed());
            for (int i = 0; i < columns.size(); ++i)
                ins.bindValue(i, v[i]);
            bool rowOk = ins.exec();
            const bool inserted = rowOk;
            QString why = rowOk ? QString() : DbErrorText(ins.lastError());
            const QVariant id = ins.lastInsertId();
            for (qint64 g : o.groups) {
                if (!rowOk)
                    break;
                mem.bindValue(0, id);
                mem.bindValue(1, g);
                rowOk = mem.exec();
                if (!rowOk)
                    why = DbErrorText(mem.lastError());
            }
            if (rowOk) {
                ++res.imported;
            } else {
                // A row whose statement took the transaction with it leaves nothing to go on
                // in: the whole import goes back.
                if (!TransactionOpen(db))
                    throw ESqlError(why);
                // Each contact goes in with its memberships or not at all.
                if (inserted) {
                    // Not undone, the contact would stay in without its groups, counted as refused:
                    // the whole import goes back instead.
                    undoMem.bindValue(0, id);
                    if (!undoMem.exec())
                        throw ESqlError(DbErrorText(undoMem.lastError()));
                    undo.bindValue(0, id);
                    if (!undo.exec())
                        throw ESqlError(DbErrorText(undo.lastError()));
                }
                ++res.refused;
                if (res.refusal.isEmpty())
                    res.refusal = why;
            }
            if (progress)
                progress(int(row.readShare() * 1000), 1000);
            return true;
        });
        if (!read) {
            res = TImportResult();
            res.error = r.errorText();
            return res;
        }
        tr.Commit();
        res.unknownCells = r.unknownCells();
        res.unknownCellNames = r.unknownCellNames();
        res.longTextCells = r.longTextCells();
        res.longTextCellNames = r.longTextCellNames();
    } catch (const std::exception& e) {
        res = TImportResult();
        res.error = ErrorText(e);
        return res;
    }
    res.ok = true;
    return res;
}
