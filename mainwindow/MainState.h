// Main-window state that the other subsystems read and move.
#pragma once

#include <QString>
#include <QStringList>

// Group last clicked in the contact tree (0 = all contacts).
inline int CurrentGroupId = 0;
inline QString CurrentGroupName;
// Folder open in the message-folder frame (SmsFolder code).
inline int CurrentFolderId = 0;
// Recipient rows waiting in the outbox, set by RefreshInfoCount.
inline int OutboxCount = 0;

// Keyset paging of the message-folder frame.
struct TSmsPaging {
    int CurrentPage = 0;
    int PageCount = 0;
    int LastPageRows = 0;
    int TotalRows = 0;
    qint64 FirstKey = 0;
    qint64 LastKey = 0;
    int Mode = 0;
};
inline TSmsPaging SmsPaging;

// Today's birthday recipients, mobile and PHS kept apart, lists of one kind parallel.
struct TBirthdayRecipients {
    QStringList MobileNumbers, MobileLines, MobileIds;
    QStringList PhsNumbers, PhsLines, PhsIds;
    void Clear()
    {
        MobileNumbers.clear(); MobileLines.clear(); MobileIds.clear();
        PhsNumbers.clear(); PhsLines.clear(); PhsIds.clear();
    }
};
inline TBirthdayRecipients BirthdayRecipients;

// Numbers of blocked contacts; loaded at every show of the main window and after contact changes.
inline QStringList BlackList;
