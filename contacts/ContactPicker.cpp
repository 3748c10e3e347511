#include "contacts/ContactPicker.h"

#include "contacts/HandOver.h"
#include "core/Routines.h"
#include "platform/FileModes.h"

#include <QDebug>
#include <QDir>
#include <QSet>

TPersonalPick PickPersonal(const TPersonalPickInput& in, const QList<TPickedRow>& picked)
{
    TPersonalPick out;
    if (in.checkedRows + picked.size() > PersonalPickLimit) {
        out.warning = QStringLiteral("个性短信发送不能超出500条,发送界面已经选择了") + QString::number(in.checkedRows) +
                      QStringLiteral("个手机号!");
        return out;
    }
    QSet<QString> mobileRows(in.mobileRows.begin(), in.mobileRows.end());
    QSet<QString> mobileNumbers(in.mobileNumbers.begin(), in.mobileNumbers.end());
    QSet<QString> phsRows(in.phsRows.begin(), in.phsRows.end());
    QSet<QString> phsNumbers(in.phsNumbers.begin(), in.phsNumbers.end());
    for (const TPickedRow& p : picked) {
        if (p.number.isEmpty())
            continue;
        const bool mobile = p.number.startsWith(u'1');
        QSet<QString>& rows = mobile ? mobileRows : phsRows;
        QSet<QString>& numbers = mobile ? mobileNumbers : phsNumbers;
        const QString row = RecipientRow(p.number, p.name);
        if (!in.allowRepeat && (rows.contains(row) || numbers.contains(p.number)))
            continue;
        if (mobile ? !IsMobilePhone(p.number) : !IsPhsPhone(p.number))
            continue;
        rows.insert(row);
        numbers.insert(p.number);
        (mobile ? out.mobile : out.phs).append(p);
        qDebug().noquote() << p.number;
    }
    return out;
}

TStandardPick PickStandard(const QStringList& rows, const QStringList& numbers, const QList<TPickedRow>& picked)
{
    TStandardPick out{rows, numbers};
    for (const TPickedRow& p : picked) {
        if (!IsMobilePhone(p.number) && !IsPhsPhone(p.number))
            continue;
        out.rows << RecipientRow(p.number, p.name);
        out.numbers << p.number;
        qDebug().noquote() << p.number;
    }
    return out;
}

bool WritePickerHandOver(const QString& folder, const TStandardPick& pick, QString* error)
{
    auto write = [&](const QString& name, const QStringList& lines) {
        QByteArray bytes;
        for (const QString& l : lines)
            bytes += l.toUtf8() + "\r\n";
        if (WriteFileWhole(QDir(folder).filePath(name), bytes))
            return true;
        if (error)
            *error = QStringLiteral("无法写入文件：") + QDir(folder).filePath(name);
        return false;
    };
    // The numbers first: a reload reads the rows and falls back to their own numbers.
    return write(QStringLiteral("01.txt"), pick.numbers) && write(QStringLiteral("00.txt"), pick.rows);
}

QStringList PickForwardNumbers(const QList<TPickedRow>& picked)
{
    QStringList out;
    for (const TPickedRow& p : picked) {
        const QString n = CheckFilterPhone(p.number);
        if (!n.startsWith(u'0')) {
            out << n;
            qDebug().noquote() << n;
        }
    }
    return out;
}

TWizardPick PickForWizard(const QList<TPickedRow>& picked)
{
    TWizardPick out;
    for (TPickedRow p : picked) {
        p.number = CheckFilterPhone(p.number);
        (p.number.startsWith(u'0') ? out.tels : out.phones).append(p);
        qDebug().noquote() << p.number;
    }
    return out;
}

QString WizardDisplayRow(const TPickedRow& row)
{
    return row.name + QLatin1Char(':') + row.number;
}
