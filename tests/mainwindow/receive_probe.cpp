// A program that runs the receive job once, for the tests that kill it (SIGKILL) while
// it waits for a database another program holds, and start it again.
//   receive_probe <Data.mdb> <host:port>
// Prints "WAITING" once it waits for the database, and "DONE <stored> <kept>" at its end.
#include "core/DbWait.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mainwindow/SmsJobs.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QSqlDatabase db = OpenDatabase(args.at(1), QStringLiteral("MainCon"), false);
    TSms_API api;
    api.DomainName = args.at(2);
    api.DomainNameList = QStringList{args.at(2)};
    api.UserName = QStringLiteral("demo");
    api.Password = QStringLiteral("demo123");
    LoginState().CurrentUser = QStringLiteral("demo");
    LoginState().ServiceCode = QStringLiteral("SC1");
    SetDbBusyBoundMs(60000);

    bool said = false;
    TSmsJobHooks h;
    h.Db = [&db] { return db; };
    h.Api = [&api] { return &api; };
    h.Status = [&said](const QString& s) {
        if (!said && s.startsWith(QStringLiteral("数据库正忙，正在等待"))) {
            said = true;
            std::printf("WAITING\n");
            std::fflush(stdout);
        }
    };
    const TReceiveResult r = RunReceive(h);
    std::printf("DONE %d %d\n", r.Count.Received, r.Count.Owed);
    std::fflush(stdout);
    return 0;
}
