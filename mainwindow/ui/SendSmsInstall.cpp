/*
 * Fills the send form's environment with hooks into the main window and registers the two commands
 * that open the form. The hooks hold the window through a QPointer, so a hook called after the
 * window is gone does nothing, or returns an empty list for BlackList.
 */
#include "mainwindow/ui/SendSmsInstall.h"

#include "mainwindow/ui/Main.h"
#include "messaging/ui/SendSms.h"

#include <QPointer>
#include <QTimer>

void InstallSendSmsForm(Tfrm_Main* main)
{
    TSendSmsEnv& env = SendSmsEnv();
    // A Db already set is kept, and Db is filled even when main is null.
    if (!env.Db)
        env.Db = [] { return QSqlDatabase::database(QStringLiteral("MainCon"), false); };
    if (!main)
        return;
    QPointer<Tfrm_Main> w(main);
    // Switching off stops the window's SendSms timer; switching on leaves it to
    // RestoreOutboxTimer.
    env.SetOutboxTimer = [w](bool on) {
        if (!w)
            return;
        if (on)
            w->RestoreOutboxTimer();
        else if (w->SendSms)
            w->SendSms->stop();
    };
    env.RefreshInfoCount = [w] {
        if (w)
            w->RefreshInfoCount();
    };
    env.StatusText = [w](const QString& text) {
        if (w)
            w->SetStatusText(2, text);
    };
    env.BlackList = [w] {
        QStringList list;
        if (w)
            w->GetBlackList(list);
        return list;
    };
    main->SetCommandHandler(QStringLiteral("btnSendSmsClick"), [] { ShowSendSms(1, {}, {}); });
    main->SetCommandHandler(QStringLiteral("cxButton7Click"), [] { ShowSendSms(3, {}, {}); });
}
