#include "contacts/AdvFind.h"

#include "contacts/CustomerColumns.h"
#include "core/CodeSets.h"
#include "core/SqlLike.h"
#include "platform/CsvReader.h"
#include "platform/TextExport.h"

QList<TQueryField> QueryFields(QSqlDatabase db)
{
    QSqlQuery q = RunSql(db,
        "select FFieldName,FDisplayName,FColNum from TCustomerGridViewLines "
        "where FFieldType=:a1 or (FFieldType>=:a2 and FFieldType<=:a3 and FVisible=:a4) order by FFieldType desc,FCGVID",
        {{":a1", int(cftBuiltinField)}, {":a2", int(cftText)}, {":a3", int(cftYesNo)}, {":a4", true}});
    QList<TQueryField> out;
    while (q.next()) {
        const QString col = CheckedCustomerColumn(q.value(0).toString());
        if (!col.isEmpty())
            out.append({col, q.value(1).toString().trimmed(), q.value(2).toInt() == DateFieldMarker});
    }
    return out;
}

const QStringList& TextOperatorCaptions()
{
    static const QStringList c = {"包含", "等于", "不包含", "为空", "非空"};
    return c;
}

const QStringList& DateOperatorCaptions()
{
    static const QStringList c = {"昨天", "今天", "明天", "最近7天", "随后7天", "上周", "本周", "下周", "上个月",
                                  "本月", "下个月", "在", "不早于", "不晚于", "介于", "存在", "不存在", ""};
    return c;
}

QString OperatorWord(int tj)
{
    if (tj >= 0 && tj <= 4)
        return u' ' + TextOperatorCaptions()[tj] + u' ';
    if (tj >= 10 && tj <= 26)
        return u' ' + DateOperatorCaptions()[tj - 10] + u' ';
    return QString();
}

QString ConnectorText(const QString& orstr)
{
    if (orstr == QLatin1String("or"))
        return QStringLiteral("或者");
    if (orstr == QLatin1String("and"))
        return QStringLiteral("并且");
    return QString();
}

QVariantList TQueryCondition::Values() const
{
    QVariantList v;
    for (const auto& b : binds)
        v << b.second;
    return v;
}

namespace {

QString Day(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

bool MonthDay(const QString& k)
{
    return k.size() == 5 && k[2] == u'-';
}

} // namespace

TQueryCondition BuildQueryCondition(const QList<TConditionRow>& rows, const QDate& today)
{
    TQueryCondition out;
    if (rows.isEmpty())
        return out;
    auto bind = [&](const QVariant& v) {
        const QString name = QStringLiteral(":q%1").arg(out.binds.size() + 1);
        out.binds.append({name, v});
        return name;
    };
    const QDate sunday = today.addDays(-(today.dayOfWeek() % 7));
    const QDate monthStart(today.year(), today.month(), 1);
    QString cond;
    bool first = true;
    for (const TConditionRow& r : rows) {
        const QString col = CheckedCustomerColumn(r.FieldName);
        if (col.isEmpty()) {
            out.error = ConditionColumnText + r.FieldName;
            return out;
        }
        const QString c = QLatin1Char('"') + col + QLatin1Char('"');
        // Empty text and the empty date are stored in place of a missing value.
        // Placeholders are numbered in the order they are bound: bind one at a time.
        auto two = [&](const QVariant& a, const QVariant& b) {
            const QString first = bind(a);
            return qMakePair(first, bind(b));
        };
        auto empty = [&] {
            const auto p = two(QStringLiteral(""), EmptyContactDate);
            return "(" + c + " is null or " + c + "=" + p.first + " or " + c + "=" + p.second + ")";
        };
        auto filled = [&] {
            const auto p = two(QStringLiteral(""), EmptyContactDate);
            return "(" + c + " is not null and " + c + "<>" + p.first + " and " + c + "<>" + p.second + ")";
        };
        auto between = [&](const QDate& a, const QDate& b) {
            const auto p = two(Day(a), Day(b));
            return c + " between " + p.first + " and " + p.second;
        };
        // "忽略年份" keywords hold month and day: compare the field's month and day.
        const bool md = MonthDay(r.keystr1) && (r.tj != 24 || MonthDay(r.keystr2));
        const QString field = md ? "substr(" + c + ",6,5)" : c;
        QString one;
        // A date comparison holds only for a valid date that is stored: the empty forms compare
        // as texts below every date and would pass "不晚于" and the like, and a text the import
        // kept ("不是日期") or a day no calendar has would pass "不早于".
        // date() keeps a day past the month's end as written; a modifier carries it over.
        const QString day = "substr(" + c + ",1,10)";
        const QString dateFilled = r.tj >= 10 && r.tj <= 24
                                       ? filled() + " and " + c + " glob '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' and date(" +
                                             day + ",'+0 days')=" + day + " and "
                                       : QString();
        switch (r.tj) {
        case 0: one = c + " like " + bind(LikeContains(r.keystr1)) + LikeEscape; break;
        case 1: one = c + "=" + bind(r.keystr1); break;
        case 2: one = c + " not like " + bind(LikeContains(r.keystr1)) + LikeEscape; break;
        case 3: case 26: one = empty(); break;
        case 4: case 25: one = filled(); break;
        case 10: one = c + "=" + bind(Day(today.addDays(-1))); break;
        case 11: one = c + "=" + bind(Day(today)); break;
        case 12: one = c + "=" + bind(Day(today.addDays(1))); break;
        case 13: one = between(today.addDays(-7), today); break;
        case 14: one = between(today, today.addDays(7)); break;
        case 15: one = between(sunday.addDays(-7), sunday.addDays(-1)); break;
        case 16: one = between(sunday, sunday.addDays(6)); break;
        case 17: one = between(sunday.addDays(7), sunday.addDays(13)); break;
        case 18: one = between(monthStart.addMonths(-1), monthStart.addDays(-1)); break;
        case 19: one = between(monthStart, monthStart.addMonths(1).addDays(-1)); break;
        case 20: one = between(monthStart.addMonths(1), monthStart.addMonths(2).addDays(-1)); break;
        case 21: one = field + "=" + bind(r.keystr1); break;
        case 22: one = field + ">=" + bind(r.keystr1); break;
        case 23: one = field + "<=" + bind(r.keystr1); break;
        case 24: {
            const auto p = two(r.keystr1, r.keystr2);
            if (md && r.keystr1 > r.keystr2)  // over the year end
                one = "(" + field + ">=" + p.first + " or " + field + "<=" + p.second + ")";
            else
                one = field + " between " + p.first + " and " + p.second;
            break;
        }
        default:
            // A row that adds nothing must never widen the find to every contact.
            out.error = ConditionRefusedText;
            return out;
        }
        if (!dateFilled.isEmpty())
            one = "(" + dateFilled + one + ")";
        cond += QLatin1Char(' ');
        if (!first)
            cond += r.orstr == QLatin1String("and") ? QStringLiteral("and") : QStringLiteral("or");
        cond += QLatin1Char(' ') + one;
        first = false;
    }
    out.condition = cond.trimmed();
    out.clause = QStringLiteral(" where ") + cond;
    return out;
}

QString StoredConditionLine(const TConditionRow& r)
{
    const QStringList f = {r.orstr, r.Fieldstr, r.FieldName, QString::number(r.tj), r.keystr1, r.keystr2};
    QStringList q;
    for (const QString& v : f)
        q << QuoteCsvValue(v);
    return q.join(u',');
}

QList<TConditionRow> ReadConditionLines(const QStringList& lines)
{
    QList<TConditionRow> rows;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList f;
        if (line.contains(u'"')) {
            const QList<QStringList> rec = ParseCsv(line);
            f = rec.isEmpty() ? QStringList() : rec.first();
        } else {
            // The older form: six fields at ","; the rest after the fifth is the second keyword.
            f = line.split(u',');
            if (f.size() > 6)
                f = f.mid(0, 5) + QStringList{f.mid(5).join(u',')};
        }
        while (f.size() < 6)
            f << QString();
        rows.append({f[0], f[1], f[2], f[3].trimmed().toInt(), f[4], f[5]});
    }
    if (!rows.isEmpty())
        rows.first().orstr = QStringLiteral("0");
    return rows;
}

QString ConditionDescription(const QList<TConditionRow>& rows)
{
    QString d;
    for (const TConditionRow& r : rows) {
        d += ConnectorText(r.orstr) + QStringLiteral(" ( ") + r.Fieldstr + OperatorWord(r.tj) + u' ' + r.keystr1 + u' ';
        d += r.keystr2.isEmpty() ? QStringLiteral(" ) ") : u' ' + r.keystr2 + QStringLiteral(" ) ");
    }
    return d;
}
