// pWakeDefine logic: the date-field reminder rules (TDefineWake), one per contact date column.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// A date column the rules dialog offers: its TCustomer column and the name shown.
struct TWakeColumn {
    QString FieldName;
    QString DispName;
    bool operator==(const TWakeColumn&) const = default;
};

struct TWakeRule {
    qint64 Id = 0;  // FDWID
    QString FieldName, DispName, WakeCon;
    bool NoYear = false, NoMonth = false, DispSms = false;
};

inline const QString WakeTextEmptyText = QStringLiteral("提醒内容不能为空！");
inline const QString WakeFieldExistsText = QStringLiteral("您所选的提醒字段已经存在！");
inline const QString WakeDeleteAskText = QStringLiteral("您确定要删除您选择的自定义提醒吗？");

class TWakeDefineStore {
public:
    explicit TWakeDefineStore(QSqlDatabase db) : db_(std::move(db)) {}

    // "生日", "生成日期", "最后修改日期", then the visible user-defined date fields. A field
    // description naming anything but FDateUserDef1 to FDateUserDef8 is left out and logged.
    QList<TWakeColumn> Columns() const;
    // The rules in table order.
    QList<TWakeRule> Rules() const;
    // Writes a rule for the column; returns the refusal to show (empty text, a column that
    // already has a rule), or an empty text when written. Throws ESqlError on a database failure.
    QString Add(const TWakeColumn& column, const QString& text, bool noYear, bool noMonth, bool dispSms) const;
    void Delete(qint64 id) const;

private:
    QSqlDatabase db_;
};
