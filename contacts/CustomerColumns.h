// The program's own list of TCustomer columns. Any column name that is put
// into statement text is looked up here first; names from table rows or the
// user never reach SQL unchecked.
#pragma once

#include <QList>
#include <QString>

enum class TColumnKind { Text, Date, Number, YesNo };

struct TCustomerColumn {
    QString name;
    TColumnKind kind = TColumnKind::Text;
    int maxLength = 255; // for text columns; 0 means no limit of ours
};

// The 82 columns of the contact editor's insert, in that order (FCID not included).
const QList<TCustomerColumn>& CustomerColumns();

// The canonical column for a name (case-insensitive, trimmed), or nullptr.
const TCustomerColumn* FindCustomerColumn(const QString& name);

// Canonical name of a known column, else an empty text.
QString CheckedCustomerColumn(const QString& name);

// Canonical name of a known date column (FBirthday, FCreateDate, FLastModifyDate,
// FDateUserDef1 to FDateUserDef8), else an empty text.
QString CheckedDateColumn(const QString& name);

// User-defined slot column: type 1 text, 2 date, 3 number, 4 yes/no; empty when the slot is out of range.
QString UserSlotColumn(int fieldType, int slot);
