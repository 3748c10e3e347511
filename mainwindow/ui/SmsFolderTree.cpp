/*
 * Wires the SMS pane into the main window: it creates the folder frame, connects the pane and
 * folder-tree clicks, the folder popup and the send and receive commands, and gives both job
 * timers their work. Each handler and hook holds the window through a QPointer and does nothing
 * once it is gone. The jobs get their database, gateway, message boxes, status text, counters and
 * notices from MainJobHooks. The current folder and paging live in the shared SmsFolderState,
 * which the clicks reset before reloading the frame.
 */
#include "mainwindow/ui/SmsFolderTree.h"

#include "core/CodeSets.h"
#include "core/DM.h"
#include "core/Guard.h"
#include "core/OwedWrites.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/SmsApi.h"
#include "core/ui/ShowMsg.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/Main.h"
#include "mainwindow/ui/SlideNotice.h"
#include "messaging/ui/Sms.h"

#include <QAction>
#include <QDateEdit>
#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

namespace {
Tfram_Sms* smsFrame(Tfrm_Main* main)
{
    // Null when there is no window or when its SMS slot holds something other than a Tfram_Sms.
    return main ? qobject_cast<Tfram_Sms*>(main->Frame(Tfrm_Main::FrameSms)) : nullptr;
}

QTreeWidgetItem* selectedNode(Tfrm_Main* main)
{
    const auto items = main->cxTreeView1->selectedItems();
    // Falls back to the current item when nothing is selected; the result can still be null.
    return items.isEmpty() ? main->cxTreeView1->currentItem() : items.first();
}

int stateIndex(const QTreeWidgetItem* node)
{
    // The folder id is kept as user data in column 0; no node gives -1, and a node without that
    // data reads as 0.
    return node ? node->data(0, Qt::UserRole).toInt() : -1;
}
} // namespace

TSmsJobHooks MainJobHooks(Tfrm_Main* main)
{
    QPointer<Tfrm_Main> w(main);
    TSmsJobHooks h;
    h.Db = [] { return MainDb(); };
    h.Api = [] { return GatewayApi(); };
    // Message boxes get the window as parent while it still exists.
    h.Ask = [w](const TMsgRecord& m) { return ShowMsg(m.text, m.caption, m.type, m.buttons, w); };
    h.Status = [w](const QString& t) {
        if (w)
            w->SetStatusText(2, t);
    };
    h.RefreshInfoCount = [w] {
        if (w)
            w->RefreshInfoCount();
    };
    h.Notice = [w](const QString& title, const QString& text) {
        // Job notices come from the third popup source; with it unset nothing is shown.
        if (w && w->MSNPopUp3)
            w->MSNPopUp3->ShowPopUp(title, text, QString());
    };
    h.Context = main;
    return h;
}

void SmsPaneClick(Tfrm_Main* main)
{
    Guarded("Tfrm_Main.dxnvbrgrpNavBarMainGroup1Click", [&] {
        main->cxTreeView1->expandAll();
        main->BringToFront(Tfrm_Main::FrameSms);
        // Paging starts over: the row total is cleared before the view is loaded.
        SmsFolderState().Paging.TotalRows = 0;
        Tfram_Sms* f = smsFrame(main);
        if (f) {
            f->cxDateEdit1->setDate(QDate::currentDate());
            f->cxDateEdit2->setDate(QDate::currentDate());
            Tfrm_Main::SetFrameCaption(f, LoginState().ServiceInfo);
        }
        if (QTreeWidgetItem* root = main->cxTreeView1->topLevelItem(0))
            root->setText(0, LoginState().CurrentUser);
        main->RefreshInfoCount();
        if (f) {
            // Loads with 1, the value SmsFolderClick passes for every folder but the inbox, and
            // the count and page labels start at zero.
            f->GetViewSms(1);
            f->cxLabel4->setText(SmsCountLabel(0, 0));
            f->cxLabel7->setText(SmsPageLabel(0));
        }
    });
}

void SmsFolderClick(Tfrm_Main* main, QTreeWidgetItem* node)
{
    Guarded("Tfrm_Main.cxTreeView1Click", [&] {
        // A missing node, or one marked -1, is not a folder and is ignored.
        if (!node || stateIndex(node) == -1)
            return;
        Tfram_Sms* f = smsFrame(main);
        if (!f)
            return;
        SmsFolderState().Paging.TotalRows = 0;
        // FolderId is stored first; the view argument is 0 for the inbox and 1 for any other
        // folder, and the data is then loaded for the folder just stored.
        SmsFolderState().FolderId = stateIndex(node);
        f->GetViewSms(SmsFolderState().FolderId == sfInbox ? 0 : 1);
        f->RefreshSmsData(SmsFolderState().FolderId);
    });
}

void SmsFolderPopup(Tfrm_Main* main)
{
    Guarded("Tfrm_Main.PopupMenu3Popup", [&] {
        QTreeWidgetItem* node = selectedNode(main);
        if (!node)
            return;
        const int index = stateIndex(node);
        qDebug().noquote() << QStringLiteral("cxTreeView1.Selected.StateIndex:") + QString::number(index);
        // Actions are found by the object names given in InstallSmsFolders; any other action keeps
        // its state.
        for (QAction* a : main->PopupMenu3->actions()) {
            if (a->objectName() == QLatin1String("receive"))
                a->setEnabled(index == sfInbox);
            else if (a->objectName() == QLatin1String("send"))
                a->setEnabled(index == sfOutbox);
        }
    });
}

void OutboxSendCommand(Tfrm_Main* main)
{
    RunOutboxSend(MainJobHooks(main));
}

void ReceiveCommand(Tfrm_Main* main, bool fromTimer)
{
    TSmsJobHooks h = MainJobHooks(main);
    QPointer<Tfrm_Main> w(main);
    // The same whether it ran at once or after the send it waited for.
    h.ReceiveFailed = [w, fromTimer](const QString& msg) {
        if (fromTimer)
            WriteErrorLog(QStringLiteral("Tfrm_Main.RecSmsTimerTimer Error ") + msg);
        else
            ShowMsg(msg, QStringLiteral("提示"), mtError, mbOK, w);
    };
    // An exception thrown by RunReceive itself takes the same path as a failure it reports, so the
    // timer path only logs and the menu path only shows a box.
    try {
        RunReceive(h);
    } catch (const std::exception& e) {
        h.ReceiveFailed(QString::fromUtf8(e.what()));
    }
}

Tfram_Sms* InstallSmsFolders(Tfrm_Main* main)
{
    if (!main)
        return nullptr;
    QPointer<Tfrm_Main> w(main);
    // Created without a parent and handed to the window's SMS slot.
    auto* frame = new Tfram_Sms;
    frame->SetMainWindowInstance(true);
    main->SetFrame(Tfrm_Main::FrameSms, frame);

    TSmsFrameEnv& env = SmsFrameEnv();
    env.RefreshInfoCount = [w] {
        if (w)
            w->RefreshInfoCount();
    };

    // Pane 1 is the SMS pane; clicks on other panes are ignored here.
    QObject::connect(main, &Tfrm_Main::PaneClicked, main, [w](int pane) {
        if (w && pane == 1)
            SmsPaneClick(w);
    });
    QObject::connect(main->cxTreeView1, &QTreeWidget::itemClicked, main,
                     [w](QTreeWidgetItem* node) { SmsFolderClick(w, node); });
    // The frame's model is emptied whenever the database is about to be set up again.
    QObject::connect(main, &Tfrm_Main::DatabaseInitStarting, frame, [frame] { frame->Model()->Clear(); });

    QAction* receive = main->PopupMenu3->addAction(QStringLiteral("接收短信"));
    receive->setObjectName(QStringLiteral("receive"));
    QAction* send = main->PopupMenu3->addAction(QStringLiteral("发送短信"));
    send->setObjectName(QStringLiteral("send"));
    // Not wrapped in Guarded, since ReceiveCommand catches std::exception itself.
    QObject::connect(receive, &QAction::triggered, main, [w] {
        if (w)
            ReceiveCommand(w, false);
    });
    QObject::connect(send, &QAction::triggered, main, [w] {
        if (w)
            Guarded("Tfrm_Main.dxBarButton6Click", [&] { OutboxSendCommand(w); });
    });
    // The menu opens only over a selected or current node, after its actions are enabled for that
    // folder; the click point is mapped from the viewport to the screen.
    QObject::connect(main->cxTreeView1, &QWidget::customContextMenuRequested, main, [w](const QPoint& pos) {
        if (!w || !selectedNode(w))
            return;
        SmsFolderPopup(w);
        w->PopupMenu3->popup(w->cxTreeView1->viewport()->mapToGlobal(pos));
    });

    main->SetCommandHandler(QStringLiteral("dxBarButton6Click"), [w] {
        if (w)
            Guarded("Tfrm_Main.dxBarButton6Click", [&] { OutboxSendCommand(w); });
    });
    main->SetCommandHandler(QStringLiteral("dxBarButton7Click"), [w] {
        if (w)
            ReceiveCommand(w, false);
    });
    // The timers run these jobs; the receive job is marked as coming from the timer, so its
    // failures go to the log instead of a message box.
    main->OutboxSendJob = [w] {
        if (w)
            OutboxSendCommand(w);
    };
    main->ReceiveJob = [w] {
        if (w)
            ReceiveCommand(w, true);
    };
    // What a busy database refused, before this start or while the window lives, goes in
    // soon after it is free, whichever path kept it.
    RetryOwedWrites(MainJobHooks(main));
    return frame;
}
