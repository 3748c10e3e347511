// Main-window state read by its panes, its timers and the outbox job; no lower
// layer reads it.
#pragma once

#include <QString>
#include <QStringList>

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

struct TMainState {
    // Recipient rows waiting in the outbox, set by RefreshInfoCount.
    int OutboxCount = 0;
    // Task reminders owed in the database, not yet in the outbox; set with OutboxCount and by
    // the jobs that store them.
    bool OwedWakes = false;
    // Numbers of blocked contacts; loaded at every show of the main window and after contact changes.
    QStringList BlackList;
    TBirthdayRecipients BirthdayRecipients;
};

inline TMainState& MainState()
{
    static TMainState state;
    return state;
}

inline void ResetMainState()
{
    MainState() = TMainState();
}
