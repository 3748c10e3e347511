// Codes of the coded columns of the main database.
#pragma once

#include <QString>

// Folder of a message (TSendSmsList.FFolderId); 0 stands for the inbox, whose rows
// live in TRecSmsList. Captions are FolderNames.
enum SmsFolder : int {
    sfInbox = 0,
    sfOutbox = 1,
    sfSent = 2,
    sfDrafts = 3,
    sfTrash = 4,
    sfFailed = 5, // also messages to blocked numbers
};

// Whether a stored message is a standard or a long SMS (FMobListCount of both message tables).
enum SmsLength : int {
    slStandard = 0,
    slLong = 2, // written only by the long-SMS form
};

// TCustomer.FState: false an active contact, true a blocked one.
namespace ContactState {
inline constexpr bool Active = false;
inline constexpr bool Blacklisted = true;
inline const QString BlacklistedCaption = QStringLiteral("归属黑名单");
} // namespace ContactState

// What a row of TCustomerGridViewLines describes (FFieldType): a user field of one of
// four types, a built-in field, or a column of a saved view.
enum CustomFieldType : int {
    cftText = 1,
    cftDate = 2,
    cftNumber = 3,
    cftYesNo = 4,
    cftFilterField = 5, // built-in fields of the duplicate filter
    cftBuiltinField = 6, // built-in fields of views, import, find and templates
    cftViewColumn = 7, // a column of a saved view; FFieldTypeNum is the view's FCGVTID
};
// Caption of a user-field type (1 to 4); empty for the others.
inline QString CustomFieldTypeCaption(int type)
{
    switch (type) {
    case cftText: return QStringLiteral("文本");
    case cftDate: return QStringLiteral("日期");
    case cftNumber: return QStringLiteral("数字");
    case cftYesNo: return QStringLiteral("是否");
    default: return QString();
    }
}
// FColNum of a field description that holds a date.
inline constexpr int DateFieldMarker = 99;
// Number of user-defined slots per type.
inline constexpr int TxtUserDefCount = 20;
inline constexpr int DateUserDefCount = 8;
inline constexpr int NumberUserDefCount = 8;
inline constexpr int YesUserDefCount = 8;

// Calendar of a holiday (THolidayInfo.FHdType): the built-in solar, lunar and Western
// holidays, and custom ones on a solar or lunar date.
enum HolidayType : int {
    htSolar = 1,
    htLunar = 2,
    htWestern = 3,
    htCustomSolar = 41,
    htCustomLunar = 42,
};
inline QString HolidayTypeCaption(int type)
{
    switch (type) {
    case htSolar: return QStringLiteral("阳历节日");
    case htLunar: return QStringLiteral("阴历节日");
    case htWestern: return QStringLiteral("西方节日");
    case htCustomSolar: return QStringLiteral("阳历");
    case htCustomLunar: return QStringLiteral("阴历");
    default: return QString();
    }
}
// A solar date matches types 1, 3 and 41; a lunar date types 2 and 42.
inline bool IsSolarHolidayType(int type) { return type == htSolar || type == htWestern || type == htCustomSolar; }
inline bool IsLunarHolidayType(int type) { return type == htLunar || type == htCustomLunar; }

// How a task reminds (TTaskInfo.FTaskType): an SMS sent when due, an SMS put in the
// outbox for the user to send, or a reminder on screen.
enum TaskType : int {
    ttSmsAuto = 1,
    ttSmsManual = 2,
    ttScreen = 3,
};
inline QString TaskTypeCaption(int type)
{
    switch (type) {
    case ttSmsAuto: return QStringLiteral("短信自动提醒");
    case ttSmsManual: return QStringLiteral("短信手动提醒");
    case ttScreen: return QStringLiteral("任务界面提醒");
    default: return QString();
    }
}

// Whether a task runs once or repeats (TTaskInfo.FTaskExeType).
enum TaskExecType : int {
    tetOnce = 1,
    tetPeriodic = 2,
};

// Repeat rule of a task (TTaskInfo.FSendFreq); trSingle for a task that runs once.
enum TaskRepeat : int {
    trSingle = 0,
    trWeekly = 2,
    trMonthly = 3,
    trYearly = 4,
    trEveryNDays = 11,
    trWorkingDays = 12,
};

// Where a task's recipients come from (TTaskInfo.FRevSmsType).
enum TaskRecipientMode : int {
    trmCondition = 1, // contacts matching the stored condition
    trmNumberLists = 2, // the stored number lists
};

// Log types of TSysLog.FLogType.
inline const QString LogTypeSendSms = QStringLiteral("发送短信");
inline const QString LogTypeReceiveSms = QStringLiteral("接收短信");
inline const QString LogTypeForwardSms = QStringLiteral("转发短信");

// Placeholder stored for a contact date left empty.
inline const QString EmptyContactDate = QStringLiteral("0000-00-00");
