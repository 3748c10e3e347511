// pFieldReplace logic: one exact value of one contact column replaced by
// another across the whole address book.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

struct TReplaceField {
    QString caption;
    QString column;
};

// The columns the dialog offers, in its order; nothing else is ever replaced.
const QList<TReplaceField>& ReplaceFields();

// Sets the column to the replacement where it equals the find text (an empty
// find matches empty text, not a missing value). A new name also renews the
// name initial of the changed rows. Returns the rows changed; throws ESqlError.
int ReplaceStr(QSqlDatabase db, const QString& column, const QString& find, const QString& replacement);
