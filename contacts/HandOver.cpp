/*
 * Turns chosen grid rows into recipient lists for the send forms. The standard and long hand-overs
 * normalise each number with CheckFilterPhone, keep only those IsMobilePhone or IsPhsPhone
 * accepts, and drop repeats so the last occurrence remains. The personalised hand-over appends
 * numbers as stored to lists the caller keeps, lets the first occurrence win, and refuses the
 * whole batch above PersonalSmsLimit.
 */
#include "contacts/HandOver.h"

#include "core/Public.h"
#include "core/Routines.h"

#include <QHash>

QString RecipientRow(const QString& number, const QString& name)
{
    return number + QStringLiteral("    ") + name;
}

namespace {

// Normalised, accepted numbers with their rows; a repeated number keeps its last occurrence.
void collectNormalised(const QList<TContactKey>& rows, QStringList* numbers, QStringList* display)
{
    QStringList nums, disp;
    for (const TContactKey& k : rows) {
        const QString n = CheckFilterPhone(k.mobile.trimmed());
        if (IsMobilePhone(n) || IsPhsPhone(n)) {
            nums << n;
            disp << RecipientRow(n, k.name);
        }
    }
    // last maps each number to its final index, and the second pass keeps entry i only when it is
    // that index. For example, A, B, A gives last {A:2, B:1}, so the output is B then A.
    QHash<QString, int> last;
    for (int i = 0; i < nums.size(); ++i)
        last.insert(nums[i], i);
    for (int i = 0; i < nums.size(); ++i) {
        if (last.value(nums[i]) == i) {
            numbers->append(nums[i]);
            display->append(disp[i]);
        }
    }
}

} // namespace

TStandardHandOver BuildStandardHandOver(const QList<TContactKey>& rows)
{
    QStringList nums, disp;
    collectNormalised(rows, &nums, &disp);
    TStandardHandOver h;
    for (int i = 0; i < nums.size(); ++i) {
        // A number accepted only as PHS that does not start with "0" lands on neither side. PHS
        // rows are trimmed and mobile rows are not.
        if (IsMobilePhone(nums[i])) {
            h.mobileNumbers << nums[i];
            h.mobileRows << disp[i];
        } else if (nums[i].startsWith(QLatin1Char('0'))) {
            h.phsNumbers << nums[i];
            h.phsRows << disp[i].trimmed();
        }
    }
    return h;
}

TStandardHandOver BuildLongHandOver(const QList<TContactKey>& rows, bool keepPhs)
{
    TStandardHandOver h = BuildStandardHandOver(rows);
    if (!keepPhs) {
        h.phsNumbers.clear();
        h.phsRows.clear();
    } else {
        // Walking backwards keeps removeAt from shifting indexes that are still to be visited.
        // Numbers and rows are removed in pairs, so the two lists stay aligned.
        for (int i = h.phsNumbers.size() - 1; i >= 0; --i) {
            if (!IsPhsPhone(h.phsNumbers[i])) {
                h.phsNumbers.removeAt(i);
                h.phsRows.removeAt(i);
            }
        }
    }
    return h;
}

bool AppendPersonalHandOver(TPersonalLists& l, int checkedAlready, const QList<TContactKey>& rows, QString* message)
{
    // The check counts every incoming row, including empty or duplicate ones that would be skipped
    // later. For example, 450 checked plus 60 rows gives 510, so the batch is refused and nothing
    // is appended.
    if (rows.size() + checkedAlready > PersonalSmsLimit) {
        if (message)
            *message = QStringLiteral("个性短信发送不能超出500条,发送界面已经选择了") + QString::number(checkedAlready)
                       + QStringLiteral("个手机号!");
        return false;
    }
    for (const TContactKey& k : rows) {
        const QString number = k.mobile.trimmed();
        if (number.isEmpty())
            continue;
        const QString row = RecipientRow(number, k.name.trimmed());
        // The side is chosen by the leading '1' before any validation. A number failing both
        // checks is dropped after the duplicate test.
        const bool mobileSide = number.startsWith(QLatin1Char('1'));
        QStringList& shown = mobileSide ? l.mobileRows : l.phsRows;
        QStringList& numbers = mobileSide ? l.phoneList : l.telList;
        QStringList& cids = mobileSide ? l.phoneCid : l.telCid;
        // Because the lists grow as the loop runs, repeats within the same batch are caught as
        // well.
        if (shown.contains(row) || numbers.contains(number))
            continue;
        if (!IsMobilePhone(number) && !IsPhsPhone(number))
            continue;
        numbers << number;
        shown << row;
        cids << QString::number(k.id);
    }
    return true;
}

QString MobileBoxCaption(int n)
{
    // Both slots get n, so every listed number is counted as selected.
    return FillSlots(QStringLiteral("手机号码 （数量%s，选中%s）"), {QString::number(n), QString::number(n)});
}

QString PhsBoxCaption(int n)
{
    return FillSlots(QStringLiteral("小灵通号码 （数量%s，选中%s）"), {QString::number(n), QString::number(n)});
}
