/*
 * Reads today's reminders from the contacts table and turns them into notice texts and send-form
 * rows. Birthdays come from one query whose like pattern DefineWakePattern builds from month and
 * day; the numbers found are split into mobile and PHS lists, and BirthdayGreetingForm copies
 * those lists into a send form. Date-field rules are all read from TDefineWake first, then each
 * rule runs its own contact query, and SplitNoticeRecipients splits a notice's lines by their
 * first character. Every database failure is thrown as std::runtime_error with the database text.
 */
#include "mainwindow/Reminders.h"

#include "contacts/CustomerColumns.h"
#include "core/Public.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace {
[[noreturn]] void sqlFail(const QSqlQuery& q)
{
    throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}

const QString Blanks = QStringLiteral("    ");
} // namespace

// A '%' stands for the year or month left out. For March 7, noYear alone gives "%03-07", noMonth
// alone gives "yyyy-%-07" with the year filled in, and both give "%07".
QString DefineWakePattern(const QDate& today, bool noYear, bool noMonth)
{
    if (noYear && noMonth)
        return today.toString(QStringLiteral("'%'dd"));
    if (noYear)
        return today.toString(QStringLiteral("'%'MM-dd"));
    if (noMonth)
        return today.toString(QStringLiteral("yyyy'-%-'dd"));
    return today.toString(QStringLiteral("yyyy-MM-dd"));
}

int ReadBirthdayRecipients(QSqlDatabase db, const QDate& today, TBirthdayRecipients& out)
{
    out.Clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select distinct FMobilePhone1,FName,FCID from TCustomer "
                                  "where (FMobilePhone1<>'')and(FBirthday like :a1)")))
        sqlFail(q);
    // noYear without noMonth matches the month and day of a birthday in any year.
    q.bindValue(0, DefineWakePattern(today, true, false));
    if (!q.exec())
        sqlFail(q);
    QSet<QString> mobiles, phs;
    int count = 0;
    while (q.next()) {
        const QString number = q.value(0).toString().trimmed();
        // A contact without a number has nowhere to send to, so it is neither listed nor counted.
        if (number.isEmpty())
            continue;
        const QString line = number + Blanks + q.value(1).toString().trimmed();
        const QString id = q.value(2).toString();
        // A number beginning with '0' is taken as PHS; any other number is taken as mobile.
        const bool isPhs = number.startsWith(QLatin1Char('0'));
        QSet<QString>& seen = isPhs ? phs : mobiles;
        // A number is kept only once even when several contacts share it, so the three lists of a
        // kind stay parallel.
        if (seen.contains(number))
            continue;
        seen.insert(number);
        if (isPhs) {
            out.PhsNumbers << number;
            out.PhsLines << line;
            out.PhsIds << id;
        } else {
            out.MobileNumbers << number;
            out.MobileLines << line;
            out.MobileIds << id;
        }
        // The count is of kept numbers across both kinds, not of rows read.
        ++count;
    }
    return count;
}

QString BirthdayNoticeText(int count)
{
    return QStringLiteral("今天您的通讯录中有") + QString::number(count) + QStringLiteral("个人过生日，您要发送生日祝福吗？");
}

QString PersonalGreetingRefusal(int count)
{
    return QStringLiteral("个性短信发送不能超出500条,当前数量为") + QString::number(count) + QStringLiteral("个手机号!");
}

TGreetingForm BirthdayGreetingForm(const TBirthdayRecipients& r, bool personal)
{
    TGreetingForm f;
    // Ids are passed only to a personalised form; an id that is not numeric becomes 0.
    f.Mode = personal ? 3 : 1;
    f.MobileRows = r.MobileLines;
    f.PhsRows = r.PhsLines;
    if (personal) {
        for (const QString& id : r.MobileIds)
            f.MobileIds << id.toInt();
        for (const QString& id : r.PhsIds)
            f.PhsIds << id.toInt();
    }
    return f;
}

QString TDefineWakeNotice::Link() const
{
    if (!DispSms || Lines.isEmpty())
        return QStringLiteral(".");
    return Lines.join(QStringLiteral("\r\n"));
}

QList<TDefineWakeNotice> ReadDefineWakes(QSqlDatabase db, const QDate& today)
{
    struct TRule {
        QString column, title, text;
        bool dispSms, noYear, noMonth;
    };
    // All rules are read and the first query is finished before any contact query runs.
    QList<TRule> rules;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select FFieldName,FDispName,FWakeCon,FIsDispSms,FIsNoYear,FIsNoMonth from TDefineWake "
                                   "order by FDWID")))
            sqlFail(q);
        while (q.next()) {
            const QString field = q.value(0).toString().trimmed();
            // The column name is pasted into the SQL, so only a name that CheckedDateColumn
            // returns is used.
            const QString column = CheckedDateColumn(field);
            if (column.isEmpty()) {
                WriteErrorLog(QStringLiteral("Tfrm_Main.ShowDefineWake Error unknown date field ") + field);
                continue;
            }
            rules << TRule{column, q.value(1).toString().trimmed(), q.value(2).toString().trimmed(), q.value(3).toBool(),
                           q.value(4).toBool(), q.value(5).toBool()};
        }
    }
    QList<TDefineWakeNotice> out;
    for (const TRule& r : rules) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The column is one of the program's own names (checked above); the pattern is a parameter.
        if (!q.prepare(QStringLiteral("select FMobilePhone1,FName,FCID from TCustomer where ") + r.column
                       + QStringLiteral(" like :a1")))
            sqlFail(q);
        q.bindValue(0, DefineWakePattern(today, r.noYear, r.noMonth));
        if (!q.exec())
            sqlFail(q);
        TDefineWakeNotice n{r.title, r.text, r.dispSms, {}, {}};
        // A rule whose matches all lack a number still gives a notice, with no lines.
        bool matched = false;
        while (q.next()) {
            matched = true;
            const QString number = q.value(0).toString().trimmed();
            if (number.isEmpty())
                continue;  // nothing to send to
            n.Lines << number + Blanks + q.value(1).toString().trimmed();
            n.Ids << q.value(2).toString();
        }
        if (matched)
            out << n;
    }
    return out;
}

QString HolidayNoticeText(const QString& names)
{
    return QStringLiteral("今天是") + names + QStringLiteral(",您要发送节日祝福吗？");
}

TNoticeRecipients SplitNoticeRecipients(const TDefineWakeNotice& n)
{
    TNoticeRecipients r;
    for (int i = 0; i < n.Lines.size(); ++i) {
        const QString& line = n.Lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        // value(i) gives an empty id, and so 0, when Ids is shorter than Lines.
        const int id = n.Ids.value(i).toInt();
        // Only a leading '1' marks a mobile row; every other line goes to the PHS side.
        if (line.startsWith(QLatin1Char('1'))) {
            r.MobileRows << line;
            r.MobileIds << id;
        } else {
            r.PhsRows << line;
            r.PhsIds << id;
        }
    }
    return r;
}
