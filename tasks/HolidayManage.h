// pHoliday / pAddHoliday logic: the rows of THolidayInfo by kind, and the custom holidays
// the user adds and deletes.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct THolidayRow {
    qint64 Id = 0;  // FHID
    int Type = 0;   // FHdType
    QString Name;   // FHdName
    QString Date;   // FHdDate, "MM-DD"
};

// The manager's tabs: tab index + 1 is the kind shown; the fourth shows types 41 and 42.
inline const QStringList HolidayTabCaptions = {QStringLiteral(" 阳历节日 "), QStringLiteral(" 阴历节日 "),
                                               QStringLiteral(" 西方节日 "), QStringLiteral(" 自定义节日 ")};
inline constexpr int CustomHolidayKind = 4;
inline const QString HolidayDeleteAskText = QStringLiteral("您确定要删除您选择的自定义节日吗？");
inline const QString HolidayNameEmptyText = QStringLiteral("节日名称不能为空！");

// The add dialog's choices: "阳历", "阴历"; "1 月" … "12月"; "1 日" … "31日".
QStringList HolidayKindCaptions();
QStringList HolidayMonthCaptions();
QStringList HolidayDayCaptions();

class THolidayStore {
public:
    explicit THolidayStore(QSqlDatabase db) : db_(std::move(db)) {}

    // ShowData: the rows of kind 1 to 4 in table order. Throws ESqlError.
    QList<THolidayRow> Rows(int kind) const;
    // Deletes a custom holiday; the standard ones (types 1 to 3) stay. Throws ESqlError.
    void DeleteCustom(qint64 id) const;
    // Saves a custom holiday from the add dialog's choices (kind 0 solar, 1 lunar; month and day
    // indexes from 0). No date check: day 31 of any month is stored as chosen. Returns the
    // refusal to show (an empty name), or an empty text when saved. Throws ESqlError.
    QString AddCustom(const QString& name, int kindIndex, int monthIndex, int dayIndex) const;

private:
    QSqlDatabase db_;
};
