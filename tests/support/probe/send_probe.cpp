// A process that stores and sends one bulk message through the send pipeline, for
// the tests that kill it part-way (SIGKILL) and look at what it left behind.
//   send_probe <Data.mdb> <host:port> <numbers> [stall-at]
// With stall-at, it prints "STALLED" and waits to be killed once the store has
// written that many numbers; otherwise it runs to the end and prints "DONE".
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "messaging/SmsSend.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const int numbers = args.at(3).toInt();
    const int stallAt = args.value(4, QStringLiteral("0")).toInt();
    QSqlDatabase db = OpenDatabase(args.at(1), QStringLiteral("MainCon"), false);
    EnsureMainSchema(db);
    TSms_API api;
    api.DomainName = args.at(2);
    api.DomainNameList = QStringList{args.at(2)};
    api.UserName = QStringLiteral("demo");
    api.Password = QStringLiteral("demo123");
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().SmsSize = 70;
    LoginState().SmsSizeT = 58;
    LoginState().LongSmsSize = 191;

    TPipelineHooks h;
    h.Db = db;
    h.Api = &api;
    h.Ask = [](const TMsgRecord& r) { return int(r.buttons == mbYesNoCancel || r.buttons == mbYesNo ? mrYes : mrOk); };
    h.Progress = [&](const QString& caption, int pos, int) {
        if (stallAt > 0 && caption.startsWith(QStringLiteral("正在存储")) && pos >= stallAt) {
            std::printf("STALLED\n");
            std::fflush(stdout);
            for (;;)
                QThread::msleep(1000);
        }
    };
    TComposeInput in;
    in.Text = QStringLiteral("通知：明天上午九点开会");
    in.SaveNumberFile = false;
    in.Pages.SmsSize = 70;
    in.Pages.SmsSizeT = 58;
    for (int i = 0; i < numbers; ++i)
        in.MobileRows.append(
            TRecipientRow{QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0')), true, 0});
    TSmsPipeline p(h);
    const TSendOutcome o = p.SendNow(in);
    std::printf("DONE %d\n", int(o));
    std::fflush(stdout);
    return 0;
}
