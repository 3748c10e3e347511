// A process that sends the MMS package of its data folder's Temp to a list of
// numbers, for the tests that kill it part-way (SIGKILL) and look at what it left.
//   mms_send_probe <Data.mdb> <host:port> <numbers> [upload]
// The data folder is VEMRA_HOME, as for the tool itself. With "upload" the package
// is uploaded first, as the window does. Prints "DONE ok failed unknown".
#include "core/LoginState.h"
#include "core/Schema.h"
#include "core/SmsApi.h"
#include "mmstool/MmsFiles.h"
#include "mmstool/MmsSend.h"
#include "mmstool/MmsTables.h"

#include "tests/support/probe/DemoGateway.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QSqlDatabase db = OpenDatabase(args.at(1), QStringLiteral("MainCon"), false);
    Zimbrel::UpgradeDataBase(db);
    TSms_API api;
    // The client's own read time-out kept.
    UseDemoGateway(api, args.at(2), api.ReadTimeout);
    QStringList numbers;
    for (int i = 0, n = args.at(3).toInt(); i < n; ++i)
        numbers << QStringLiteral("139") + QString::number(i).rightJustified(8, QLatin1Char('0'));
    Zimbrel::TMmsSender sender(api, db);
    const QDateTime now = QDateTime::currentDateTime();
    sender.BatchNum = now.toString(QStringLiteral("yyyyMMddHHmmss"));
    const Zimbrel::TMmsSendSummary sum =
        args.value(4) == QLatin1String("upload")
            ? sender.Send(numbers, now,
                          [&](QString* content) {
                              return Zimbrel::UploadMmsPackage(api, Zimbrel::TempPath(), QStringLiteral("demo"), now, content);
                          })
            : sender.Send(numbers, QStringLiteral("demo/x/1.smil~t"), now);
    std::printf("DONE %d %d %d\n", sum.Ok, sum.Failed, sum.Unknown);
    std::fflush(stdout);
    return 0;
}
