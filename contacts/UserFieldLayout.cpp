/*
 * Reads the switched-on user field descriptions and works out where each one sits on the editor
 * page. Fields go in two columns: odd positions on the left, even on the right, two per row. X
 * positions and row height come from CustomFieldLayout. Each editor name is the type prefix plus
 * the slot, which matches the names of the editors the contact dialog creates.
 */
#include "contacts/UserFieldLayout.h"

#include "contacts/ContactsSql.h"
#include "contacts/CustomerColumns.h"
#include "core/Public.h"

QList<TUserField> VisibleUserFields(QSqlDatabase db)
{
    // Unlike UserFields, this reads only rows with FVisible set and trims the display name, so
    // visible can be set to true without reading it.
    QSqlQuery q = RunSql(db,
        "select FDisplayName,FFieldName,FFieldType,FFieldTypeNum,FCGVID from TCustomerGridViewLines "
        "where FVisible=:a1 and FFieldType>=:a2 and FFieldType<=:a3 order by FFieldType,FCGVID",
        {{":a1", true}, {":a2", int(cftText)}, {":a3", int(cftYesNo)}});
    QList<TUserField> out;
    while (q.next()) {
        TUserField f;
        f.displayName = q.value(0).toString().trimmed();
        f.fieldName = q.value(1).toString().trimmed();
        f.fieldType = q.value(2).toInt();
        f.slot = q.value(3).toInt();
        f.cgvid = q.value(4).toLongLong();
        f.visible = true;
        out.append(f);
    }
    return out;
}

QString UserEditorPrefix(int fieldType)
{
    switch (fieldType) {
    case cftText: return QStringLiteral("zs");
    case cftDate: return QStringLiteral("zd");
    case cftNumber: return QStringLiteral("zn");
    case cftYesNo: return QStringLiteral("zb");
    // An unknown type gives an empty prefix.
    default: return {};
    }
}

QList<TUserFieldPlace> LayoutUserFields(const QList<TUserField>& visible)
{
    const int editorLeft = CustomFieldLayout[0], editorRight = CustomFieldLayout[1], rowHeight = CustomFieldLayout[2],
              labelLeft = CustomFieldLayout[3], labelRight = CustomFieldLayout[4];
    QList<TUserFieldPlace> out;
    int k = 0;
    for (const TUserField& f : visible) {
        const QString column = UserSlotColumn(f.fieldType, f.slot);
        // A skipped field does not use up a position, so the fields after it close the gap.
        if (column.isEmpty())
            continue;
        ++k;
        TUserFieldPlace p;
        p.k = k;
        p.labelName = QStringLiteral("z%1").arg(k);
        p.caption = f.displayName.trimmed();
        p.editorName = UserEditorPrefix(f.fieldType) + QString::number(f.slot);
        p.column = column;
        p.fieldType = f.fieldType;
        // For example, k=1 is left on row 1, k=2 is right on row 1, and k=3 is left on row 2. The
        // label y is rowHeight*(row-1)+3, and the editor sits 1 pixel higher for check boxes and 2
        // higher for other types.
        const bool left = k % 2 == 1;
        const int row = left ? (k + 1) / 2 : k / 2;
        p.labelX = left ? labelLeft : labelRight;
        p.editorX = left ? editorLeft : editorRight;
        p.labelY = rowHeight * (row - 1) + 3;
        p.editorY = p.labelY - (f.fieldType == cftYesNo ? 1 : 2);
        p.tabOrder = k - 1;
        out.append(p);
    }
    return out;
}
