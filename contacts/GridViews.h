// pDefineField / pSetGridView / pAddView logic: user-field descriptions and
// saved grid views in TCustomerGridViewLines and TCustomerGridViewType.
#pragma once

#include "core/CodeSets.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>


struct TUserField {
    qint64 cgvid = 0;
    QString displayName;
    int fieldType = 0;
    bool visible = false;
    QString fieldName;
    int slot = 0;
};

struct TViewField {
    QString fieldName;
    QString displayName;
    bool operator==(const TViewField&) const = default;
};

struct TViewInfo {
    int id = 0;
    QString name;
    bool isDefault = false;
};

class TGridViewStore {
public:
    explicit TGridViewStore(QSqlDatabase db) : db_(std::move(db)) {}

    // User-field descriptions (types 1 to 4) by type, then key.
    QList<TUserField> UserFields() const;
    // Renames a user-field description and switches it on or off; rows of other types are not touched.
    void SetUserField(qint64 cgvid, const QString& displayName, bool visible) const;

    // Fields offered for a view, the export and the import (type 6) or the
    // duplicate filter (type 5): the built-ins by key, then the user fields in
    // use by descending type.
    QList<TViewField> OfferedFields(int builtinType = cftBuiltinField) const;
    // Views in id order.
    QList<TViewInfo> Views() const;
    // A view's columns by position.
    QList<TViewField> ViewColumns(int viewId) const;

    // Replaces a view's columns (and, when asked, makes it the only default) in one transaction.
    void SaveView(int viewId, const QList<TViewField>& fields, bool makeDefault) const;
    // Deletes a view and its columns in one transaction.
    void DeleteView(int viewId) const;
    // Adds a view with the next id; returns that id.
    int AddView(const QString& name, bool isDefault) const;

private:
    QSqlDatabase db_;
};

// The right-hand list of the view dialog.
class TViewFieldList {
public:
    const QList<TViewField>& Fields() const { return fields_; }
    bool ContainsDisplayName(const QString& displayName) const;
    // Appends unless a field with the same display name is there; false then.
    bool Append(const TViewField& f);
    void RemoveAt(int i);
    void SetAll(const QList<TViewField>& all) { fields_ = all; }
    void Clear() { fields_.clear(); }
    // Each returns the new index of the moved field (unchanged at the edge).
    int MoveUp(int i);
    int MoveDown(int i);
    void Swap(int i, int j);

private:
    QList<TViewField> fields_;
};

inline const QString FieldExistsMsg = QStringLiteral("您选的字段已经存在！");
inline const QString NoFieldsMsg = QStringLiteral("您还没有选择显示字段！");
inline const QString ViewSavedMsg = QStringLiteral("当前视图保持成功！");
inline const QString DeleteViewAsk = QStringLiteral("您确定要彻底删除当前视图吗？");
inline const QString EmptyViewNameMsg = QStringLiteral("视图名称不能为空！");
