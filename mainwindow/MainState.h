// Main-window state that the other subsystems read and move.
#pragma once

#include <QString>
#include <QStringList>

// Recipient rows waiting in the outbox, set by RefreshInfoCount.
inline int OutboxCount = 0;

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
