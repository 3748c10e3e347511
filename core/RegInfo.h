// The enterprise profile the gateway service asks of an account: checks,
// registration at the gateway and the TAccountInfo row.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class TSms_API;

// The items of the trade box, in order; the first is preselected.
extern const QStringList TradeNames;

struct TRegProfile {
    QString EpName, Address, LinkMan, Phone, Tel, Fax, Email, PostCode, Trade, Manager;
};

enum class TRegField { None, EpName, LinkMan, Phone, Tel, Manager };
struct TRegCheck {
    QString Message;
    TRegField Focus = TRegField::None;
    bool Ok() const { return Message.isEmpty(); }
};
// The required fields, trimmed, in order.
TRegCheck CheckRegProfile(const TRegProfile& p);

// Sends the profile (name, contact, telephone, mobile and trade trimmed, the
// rest as typed). Empty when the gateway accepted it, else the text to show.
QString RegisterEnterprise(TSms_API& api, const TRegProfile& p);

// The TAccountInfo row of the account (fields trimmed); false when there is none.
bool LoadAccountInfo(QSqlDatabase db, const QString& account, TRegProfile& out);
// Writes (or adds) the row of the account: the password protected, the profile
// trimmed, the service code. Throws on failure.
void SaveAccountInfo(QSqlDatabase db, const QString& account, const QString& password, const TRegProfile& p,
                     const QString& serviceCode);
