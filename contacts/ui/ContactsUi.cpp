/*
 * Gives the contact forms the main database connection and one call that both logs an error and
 * shows it to the user.
 */
#include "contacts/ui/ContactsUi.h"

#include "core/Public.h"
#include "core/ui/ShowMsg.h"

QSqlDatabase ContactsMainDb()
{
    return QSqlDatabase::database(QStringLiteral("MainCon"), false);
}

void ReportContactsError(const char* where, const QString& text, const QString& logSeparator)
{
    WriteErrorLog(QString::fromUtf8(where) + logSeparator + text);
    ShowMsg(text, QStringLiteral("提示"), mtError, mbOK);
}
