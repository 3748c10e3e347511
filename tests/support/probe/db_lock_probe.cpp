// A second program that holds a database's write lock for a while, as an import
// in another window or a backup tool would.
//   db_lock_probe <database> <holdMs>
// Prints "LOCKED" once it holds the lock and "FREE" when it lets go.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("Holder"));
        db.setDatabaseName(args.at(1));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            return 1;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("begin immediate")))
            return 1;
        std::printf("LOCKED\n");
        std::fflush(stdout);
        QThread::msleep(args.at(2).toULong());
        q.exec(QStringLiteral("commit"));
        std::printf("FREE\n");
        std::fflush(stdout);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("Holder"));
    return 0;
}
