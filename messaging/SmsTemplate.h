// Personalised templates: "<%" + a field's display name + "%>" stands for a contact field;
// "姓名", "姓" and "名" are built in.
#pragma once

#include "core/MsgCodes.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// Asks the user through the form (ShowMsg there); returns a TMsgResult.
using TAskFn = std::function<int(const TMsgRecord&)>;

// The contact columns a placeholder may name (TCustomer columns) and their display names, parallel.
struct TTemplateFields {
    QStringList All;
    QStringList AllDisp;
};

// One item of the insert menu: "Sdf" + running number, caption, tag; Custom for
// the items under "插入自定义字段", else under "插入所有字段".
struct TInsertMenuItem {
    QString Name;
    QString Caption;
    int Tag = 0;
    bool Custom = false;
};

// Reads the fields offered by the insert menu (visible user-defined ones, then the built-in ones).
TTemplateFields LoadTemplateFields(const QSqlDatabase& db, QList<TInsertMenuItem>* menu = nullptr);

// "<%" + caption (trimmed) + "%>", inserted at the caret by the form.
QString Placeholder(const QString& caption);
// The template as it is checked and compiled: trimmed, line breaks removed.
QString CleanTemplate(const QString& text);

inline const QString SyntaxOkText = QStringLiteral("语法正确！");

// SyntaxCheckMode: 1 announces success, 2 is silent. Warnings go through ask
// (caption "提示", OK). True when the template may be used.
bool ExpAnalyse(const QString& text, const TTemplateFields& fields, int syntaxCheckMode, const TAskFn& ask);

// Compiled template: Literals[i] precedes slot i, Literals.last() follows the last slot.
// Fields (LS_Field) holds the TCustomer column of each slot, or "FName1" / "FName2".
struct TCompiledTemplate {
    QStringList Literals{QString()};
    QStringList Fields;
};
TCompiledTemplate GetReplaceStr(const QString& text, const TTemplateFields& fields);

// Fills the template for one contact; value(column) gives the contact's column value.
// A slot whose trimmed value is empty is left out with the literal text before it;
// with keepLiterals (the task sends) only the slot stays empty.
QString ExpandTemplate(const TCompiledTemplate& t, const std::function<QString(const QString&)>& value,
                       bool keepLiterals = false);

// One personalised message (a row of LV_Sms).
struct TPersonalSms {
    QString Name;    // trimmed FName
    QString Number;  // trimmed FMobilePhone1
    QString Text;
};

// Fills out with one message per contact among the ids (each contact once, in FCID order).
// A failure is logged as logClass + ".GetAllSms Error " and leaves the messages built so far;
// the result is false then.
bool GetAllSms(const QSqlDatabase& db, const QString& text, const TTemplateFields& fields,
               const QList<int>& contactIds, QList<TPersonalSms>& out,
               const QString& logClass = QStringLiteral("Tfrm_SendSms"), bool keepLiterals = false);
