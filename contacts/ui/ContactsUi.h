// Shared pieces of the contact forms.
#pragma once

#include <QSqlDatabase>
#include <QString>

// The read/write main database connection.
QSqlDatabase ContactsMainDb();

// Logs "<where> Error <text>" and shows the text (caption "提示", error, OK).
void ReportContactsError(const char* where, const QString& text, const QString& logSeparator = QStringLiteral(" Error "));
