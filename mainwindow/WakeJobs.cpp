#include "mainwindow/WakeJobs.h"

#include "core/BlackList.h"
#include "core/DbWait.h"
#include "core/Public.h"
#include "mainwindow/MainState.h"

#include <QSqlDatabase>

TOwedWakeReport RunOwedWakes(const TSmsJobHooks& h, bool atStart)
{
    QSqlDatabase db = JobDb(h);
    RefreshOwedWakes(db);
    if (!MainState().OwedWakes)
        return {};
    TOwedWakeHooks w;
    w.Db = db;
    w.Api = h.Api ? h.Api() : nullptr;
    w.Pump = h.Pump;
    w.Progress = h.Status;
    w.BlackList = [db] { return TBlackList::Read(db); };
    // At the start one short try: what the database keeps out waits for the outbox job or the next start.
    w.WaitMs = atStart ? ShortDbTryMs : 0;
    const TOwedWakeReport r = SendOwedWakes(w);
    // Owed still unless every one was looked at and none is left.
    MainState().OwedWakes = !r.Ran || !r.Waiting.isEmpty() || !r.Error.isEmpty();
    if (!r.Went.isEmpty()) {
        if (h.RefreshInfoCount)
            h.RefreshInfoCount();
        AddJobLog(h, OutboxLogText(r.Counts.Succeeded, r.Counts.Failed), QStringLiteral("发送短信"));
    }
    const QString text = OwedWakeReportText(r);
    if (text.isEmpty())
        return r;
    if ((atStart || !r.Went.isEmpty()) && h.Ask)
        h.Ask(TMsgRecord{text, QStringLiteral("提示"), r.Waiting.isEmpty() ? mtInformation : mtWarning, mbOK});
    else if (h.Status)
        h.Status(text.section(QLatin1Char('\r'), 0, 0));
    return r;
}

void RefreshOwedWakes(QSqlDatabase db)
{
    // A read the database refused leaves what was known.
    if (const std::optional<bool> owed = HasOwedWakes(db))
        MainState().OwedWakes = *owed;
}
