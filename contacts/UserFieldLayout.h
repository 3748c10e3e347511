// Places of the user-defined fields on the contact editor's third page.
#pragma once

#include "contacts/GridViews.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

struct TUserFieldPlace {
    int k = 0;              // 1-based position among the switched-on fields
    QString labelName;      // "z" + k
    QString caption;        // trimmed display name
    QString editorName;     // "zs"/"zd"/"zn"/"zb" + slot
    QString column;         // the TCustomer column
    int fieldType = 0;
    int labelX = 0, labelY = 0;
    int editorX = 0, editorY = 0;
    int tabOrder = 0;       // k - 1
};

// Switched-on field descriptions in editor order (type, then key); descriptions
// with a slot out of range get no place.
QList<TUserField> VisibleUserFields(QSqlDatabase db);
QList<TUserFieldPlace> LayoutUserFields(const QList<TUserField>& visible);
QString UserEditorPrefix(int fieldType);
