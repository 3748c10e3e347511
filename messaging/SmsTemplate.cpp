/*
 * Turns templates with "<%display name%>" placeholders into one SMS text per contact.
 * LoadTemplateFields reads the usable TCustomer columns and their display names from
 * TCustomerGridViewLines. ExpAnalyse checks a template against those names and reports the first
 * error through ask. GetReplaceStr compiles the template into alternating literals and column
 * slots, and ExpandTemplate fills one compiled template for one contact. GetAllSms queries
 * TCustomer for the slot columns in batches and expands the template once per returned row, always
 * working on CleanTemplate's output.
 */
#include "messaging/SmsTemplate.h"

#include "core/Public.h"
#include "messaging/PageSplit.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <stdexcept>

namespace {
const QString Open = QStringLiteral("<%");
const QString Close = QStringLiteral("%>");
const QString BuiltInName = QStringLiteral("姓名");
const QString BuiltInSurname = QStringLiteral("姓");
const QString BuiltInGiven = QStringLiteral("名");
// Pseudo-columns for the surname and given-name placeholders; they are never queried, because
// ExpandTemplate cuts both parts from FName.
const QString Surname = QStringLiteral("FName1");
const QString GivenName = QStringLiteral("FName2");

// Does nothing when ask is empty, so a check can run with nobody to tell.
void warn(const TAskFn& ask, const QString& text, int type = mtWarning)
{
    if (ask)
        ask(TMsgRecord{text, QStringLiteral("提示"), type, mbOK});
}

// Linear search that compares trimmed names on both sides; if display names repeat, the first
// match wins, and -1 means not found.
int displayIndex(const TTemplateFields& f, const QString& name)
{
    const QString n = SmsTrim(name);
    for (int i = 0; i < f.AllDisp.size(); ++i)
        if (SmsTrim(f.AllDisp.at(i)) == n)
            return i;
    return -1;
}

// Every database failure in this file ends here as an exception; GetAllSms catches it, while
// LoadTemplateFields lets it reach its caller.
[[noreturn]] void fail(const QString& what, const QSqlQuery& q)
{
    throw std::runtime_error((what + QLatin1Char(' ') + DbErrorText(q.lastError())).toStdString());
}
} // namespace

TTemplateFields LoadTemplateFields(const QSqlDatabase& db, QList<TInsertMenuItem>* menu)
{
    TTemplateFields f;
    if (menu)
        menu->clear();
    // Counts across both passes, so each menu name and tag is unique and equals the field's index
    // in All and AllDisp.
    int running = 0;
    const QString select = QStringLiteral("select FFieldName,FDisplayName from TCustomerGridViewLines ");
    const QString custom = QStringLiteral("where FFieldType<5 and FVisible=:a1 ");
    const QString builtIn = QStringLiteral("where FFieldType=6 order by FCGVID ");
    // Pass 0 reads the visible user fields (type below 5) and pass 1 the type 6 fields in FCGVID
    // order; only pass 0 items are marked Custom in the menu.
    for (int pass = 0; pass < 2; ++pass) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(select + (pass == 0 ? custom : builtIn)))
            fail(QStringLiteral("LoadTemplateFields"), q);
        if (pass == 0)
            q.bindValue(QStringLiteral(":a1"), true);
        if (!q.exec())
            fail(QStringLiteral("LoadTemplateFields"), q);
        while (q.next()) {
            const QString field = SmsTrim(q.value(0).toString());
            const QString disp = SmsTrim(q.value(1).toString());
            if (menu)
                menu->append(TInsertMenuItem{QStringLiteral("Sdf") + QString::number(running), disp, running,
                                             pass == 0});
            ++running;
            f.All << field;
            f.AllDisp << disp;
        }
    }
    return f;
}

QString Placeholder(const QString& caption)
{
    return Open + SmsTrim(caption) + Close;
}

QString CleanTemplate(const QString& text)
{
    QString t = SmsTrim(text);
    // Lines are joined with nothing between them, so "a\r\nb" becomes "ab", and a placeholder
    // broken across lines still matches afterwards.
    t.remove(QStringLiteral("\r\n"));
    t.remove(QLatin1Char('\n'));
    t.remove(QLatin1Char('\r'));
    return t;
}

bool ExpAnalyse(const QString& text, const TTemplateFields& fields, int syntaxCheckMode, const TAskFn& ask)
{
    try {
        QString t = CleanTemplate(text);
        const QString hint = QStringLiteral("(正确格式:<%替换字段%>)");
        // Consumes one placeholder per turn, always judging the first "<%" and the first "%>" of
        // what is left; the first error returns false.
        while (!t.isEmpty()) {
            const qsizetype p1 = t.indexOf(Open);
            const qsizetype p2 = t.indexOf(Close);
            if (p1 >= 0 && p2 >= 0) {
                if (p1 > p2) {
                    warn(ask, QStringLiteral("语法错误,%><%格式不正确") + hint);
                    return false;
                }
                // The max guards against overlapping delimiters: in "<%>" p1 is 0 and p2 is 1, so
                // the length would be -1, and the name becomes empty instead.
                const QString name = t.mid(p1 + 2, std::max<qsizetype>(0, p2 - p1 - 2));
                t = t.mid(p2 + 2);
                const QString n = SmsTrim(name);
                // The three built-in names pass even when no display name matches them.
                const bool valid = displayIndex(fields, n) >= 0 || n == BuiltInName || n == BuiltInSurname
                                   || n == BuiltInGiven;
                if (!valid) {
                    warn(ask, QStringLiteral("语法错误,") + name + QStringLiteral("替换字段不存在！") + hint);
                    return false;
                }
                // Once no delimiter is left, the trailing text is not scanned, so plain text after
                // the last placeholder is accepted.
                if (t.contains(Open) || t.contains(Close))
                    continue;
                break;
            }
            if (p2 >= 0) {
                warn(ask, QStringLiteral("语法错误,%>格式不正确") + hint);
                return false;
            }
            if (p1 >= 0) {
                warn(ask, QStringLiteral("语法错误,<%格式不正确") + hint);
                return false;
            }
            break;
        }
        // Success is announced only in mode 1, and only for a non-empty template; an empty
        // template passes silently.
        if (syntaxCheckMode == 1 && !CleanTemplate(text).isEmpty())
            warn(ask, SyntaxOkText, mtInformation);
        return true;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Tfrm_SendSms.ExpAnalyse Error ") + QString::fromUtf8(e.what()));
        return true;
    }
}

TCompiledTemplate GetReplaceStr(const QString& text, const TTemplateFields& fields)
{
    // Starts with one empty literal, and each accepted slot appends another, so Literals always
    // holds one more entry than Fields. Example: if "X" is the display name of column C, "Dear
    // <%X%>!" gives Literals ["Dear ", "!"] and Fields [C].
    TCompiledTemplate c;
    QString t = CleanTemplate(text);
    while (!t.isEmpty()) {
        const qsizetype p1 = t.indexOf(Open);
        // The close is searched for after the open. If there is none, or if a "%>" comes before
        // the first "<%", the whole rest is kept as literal text.
        const qsizetype p2 = p1 >= 0 ? t.indexOf(Close, p1 + 2) : -1;
        if (p1 < 0 || p2 < 0 || t.indexOf(Close) < p1) {
            c.Literals.last() += t;
            break;
        }
        c.Literals.last() += t.left(p1);
        const QString name = SmsTrim(t.mid(p1 + 2, p2 - p1 - 2));
        t = t.mid(p2 + 2);
        const int i = displayIndex(fields, name);
        QString field;
        if (i >= 0)
            field = SmsTrim(fields.All.at(i));
        else if (name == BuiltInSurname)
            field = Surname;
        else if (name == BuiltInGiven)
            field = GivenName;
        if (field.isEmpty())
            continue;  // an unknown placeholder vanishes
        c.Fields << field;
        c.Literals << QString();
    }
    return c;
}

QString ExpandTemplate(const TCompiledTemplate& t, const std::function<QString(const QString&)>& value,
                       bool keepLiterals)
{
    QString out;
    // Read once for both name slots; value is called for FName even when no slot uses it.
    const QString name = SmsTrim(value(QStringLiteral("FName")));
    for (int i = 0; i < t.Fields.size(); ++i) {
        const QString& f = t.Fields.at(i);
        QString v;
        bool empty;
        if (f == Surname || f == GivenName) {
            // Emptiness follows the whole name, so a name slot counts as filled whenever FName has
            // text, even if its own part is empty.
            empty = name.isEmpty();
            // The surname is what GbkLeftChars returns for 2, and the given name is whatever
            // follows it in FName.
            const QString first = GbkLeftChars(name, 2);
            v = f == Surname ? first : name.mid(first.size());
        } else {
            v = SmsTrim(value(f));
            empty = v.isEmpty();
        }
        // Example: with Literals ["Dear ", "!"] and an empty value, the result is "!", or "Dear !"
        // when keepLiterals is set.
        if (!empty)
            out += t.Literals.at(i) + v;
        else if (keepLiterals)
            out += t.Literals.at(i);
    }
    out += t.Literals.last();
    return out;
}

namespace {
bool plainColumnName(const QString& s)
{
    // Only an ASCII letter followed by letters, digits or underscores passes, because the name is
    // pasted into the SQL text.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}
} // namespace

bool GetAllSms(const QSqlDatabase& db, const QString& text, const TTemplateFields& fields,
               const QList<int>& contactIds, QList<TPersonalSms>& out, const QString& logClass, bool keepLiterals)
{
    out.clear();
    try {
    const TCompiledTemplate t = GetReplaceStr(text, fields);

    // Column names go into the statement text: only real TCustomer columns are taken.
    const QSqlRecord table = db.record(QStringLiteral("TCustomer"));
    QStringList cols;
    for (const QString& f : t.Fields) {
        // Pseudo-columns are skipped, and repeats are dropped case-insensitively, so each column
        // is selected only once.
        if (f == Surname || f == GivenName || cols.contains(f, Qt::CaseInsensitive))
            continue;
        if (!plainColumnName(f) || table.indexOf(f) < 0)
            throw std::runtime_error(("unknown contact field " + f).toStdString());
        cols << f;
    }
    // FName and FMobilePhone1 are always selected, because every message needs the name, the
    // number and the name slots.
    for (const QString& must : {QStringLiteral("FName"), QStringLiteral("FMobilePhone1")})
        if (!cols.contains(must, Qt::CaseInsensitive))
            cols << must;

    // Sorting and deduplicating the ids makes each contact appear once and keeps the output in
    // ascending FCID across batches.
    QList<int> ids = contactIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    // At most 500 ids go into one IN list; 1200 ids give batches of 500, 500 and 200.
    constexpr int chunk = 500;
    for (int from = 0; from < ids.size(); from += chunk) {
        const int n = std::min<int>(chunk, ids.size() - from);
        QStringList marks;
        for (int i = 0; i < n; ++i)
            marks << QStringLiteral(":a") + QString::number(i + 1);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("select ") + cols.join(QLatin1Char(','))
                       + QStringLiteral(" from TCustomer where FCID in (") + marks.join(QLatin1Char(','))
                       + QStringLiteral(") order by FCID")))
            fail(QStringLiteral("GetAllSms"), q);
        // Bound by position, so the i-th :a mark receives the id at from + i.
        for (int i = 0; i < n; ++i)
            q.bindValue(i, ids.at(from + i));
        if (!q.exec())
            fail(QStringLiteral("GetAllSms"), q);
        // Ids with no TCustomer row produce no message.
        while (q.next()) {
            const QSqlRecord r = q.record();
            // Reads by column name; the two pseudo-columns never reach this lambda, because
            // ExpandTemplate cuts them from FName.
            auto value = [&](const QString& col) { return r.value(col).toString(); };
            out.append(TPersonalSms{SmsTrim(value(QStringLiteral("FName"))),
                                    SmsTrim(value(QStringLiteral("FMobilePhone1"))), ExpandTemplate(t, value, keepLiterals)});
        }
    }
    return true;
    } catch (const std::exception& e) {
        WriteErrorLog(logClass + QStringLiteral(".GetAllSms Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(logClass + QStringLiteral(".GetAllSms Error "));
    }
    return false;
}
