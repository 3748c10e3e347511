// A contact's row of TCustomer and its memberships, written together.
#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Storage values by column name (CustomerColumns names); missing columns store
// their empty form (text "", date "0000-00-00", number 0, yes/no false).
using TCustomerValues = QHash<QString, QVariant>;

struct TGroupRef {
    qint64 id = 0;
    QString name;
};

class TCustomerStore {
public:
    explicit TCustomerStore(QSqlDatabase db) : db_(std::move(db)) {}

    // Inserts the row (all 82 columns; FCreateDate and FLastModifyDate today,
    // FHomePhone/FHomeFax empty, the blessing flags false, FFistAlphabet from
    // the name) and its memberships in one transaction; returns the new id.
    qint64 Insert(TCustomerValues values, const QList<qint64>& groupIds) const;
    // Updates every column but FCreateDate, FHomePhone, FHomeFax and the blessing
    // flags, and replaces the memberships, in one transaction.
    void Update(qint64 id, TCustomerValues values, const QList<qint64>& groupIds) const;
    // The stored row; empty when there is none.
    TCustomerValues Load(qint64 id) const;
    // The contact's groups by group id.
    QList<TGroupRef> Groups(qint64 id) const;

    // Deletes the contacts and their memberships in one write: all of them, or none.
    void Delete(const QList<qint64>& ids) const;
    void Delete(qint64 id) const { Delete(QList<qint64>{id}); }
    // Removes the contacts' memberships of the group in one write: all of them, or none.
    void RemoveFromGroup(qint64 groupId, const QList<qint64>& ids) const;
    void RemoveFromGroup(qint64 groupId, qint64 id) const { RemoveFromGroup(groupId, QList<qint64>{id}); }

    // One edited cell (a checked column and its storage value); a new name also
    // renews the name initial. FLastModifyDate becomes today.
    void UpdateCell(qint64 id, const QString& column, const QVariant& value) const;

private:
    QSqlDatabase db_;
};

QString TodayText();
// Splits "1,2,3" into ids; blanks and non-numbers are skipped.
QList<qint64> SplitGroupIds(const QString& ids);

// Province and city of a mobile number's first 7 digits in MobileInfo; false when not found.
// Throws EDbError when the location file does not answer within its bounds.
bool LookupMobileLocation(QSqlDatabase phoneDb, const QString& mobile, QString* province, QString* city);
