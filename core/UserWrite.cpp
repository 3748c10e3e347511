/*
 * Wraps each user write in a transaction, or in a numbered savepoint when one is already open on
 * the connection. The constructor begins the write, waiting through BeginWriteWhenDbFree with pump
 * and status hooks from the installed UI. Commit commits or releases, and the destructor rolls
 * back whatever is still open. Every failure becomes EUserWriteRefused.
 */
#include "core/UserWrite.h"

#include "core/DbPump.h"
#include "core/DbWait.h"
#include "core/Public.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace {
TUserWriteUi& ui()
{
    static TUserWriteUi u;
    return u;
}

// Only ever grows, so each savepoint gets a distinct name, even when writes are nested.
int g_savepoints = 0;

QSqlError exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    // An invalid QSqlError means the statement succeeded.
    return q.exec(sql) ? QSqlError() : q.lastError();
}

[[noreturn]] void refuse(const QSqlError& e)
{
    throw EUserWriteRefused(DbErrorText(e), IsDbBusy(e));
}

// The wait of one begin: the forms' pump and status, the status cleared when it is over.
class TWaitShown {
public:
    TDbWaitHooks Hooks()
    {
        TDbWaitHooks h;
        h.Pump = [] {
            if (ui().Pump)
                ui().Pump();
            else if (QCoreApplication::instance())
                QCoreApplication::processEvents();
        };
        // Any reported try marks the wait as shown, so the destructor clears the status
        // afterwards.
        h.Waiting = [this](int waited, int bound) {
            shown_ = true;
            if (ui().Status)
                ui().Status(DbWaitingText(waited, bound));
        };
        return h;
    }
    ~TWaitShown()
    {
        if (shown_ && ui().Status)
            ui().Status(QString());
    }

private:
    bool shown_ = false;
};
} // namespace

void SetUserWriteUi(TUserWriteUi u)
{
    ui() = std::move(u);
}

TUserWrite::TUserWrite(QSqlDatabase db) : db_(std::move(db))
{
    if (!db_.isOpen())
        throw EUserWriteRefused(QStringLiteral("无法打开数据库。"), false);
    if (TransactionOpen(db_)) {
        // The lock is held already: a part of the write around it, undone alone when it fails.
        savepoint_ = QStringLiteral("user_write_") + QString::number(++g_savepoints);
        if (const QSqlError e = exec(db_, QStringLiteral("SAVEPOINT ") + savepoint_); e.isValid())
            refuse(e);
        open_ = true;
        return;
    }
    QSqlError e;
    {
        // Scoped so the status is cleared before a refusal is thrown.
        TWaitShown wait;
        e = BeginWriteWhenDbFree(db_, wait.Hooks());
    }
    if (e.isValid())
        refuse(e);
    open_ = true;
}

TUserWrite::~TUserWrite()
{
    if (open_)
        rollback();
}

void TUserWrite::rollback()
{
    // Cleared first, so the destructor never rolls back a second time.
    open_ = false;
    // An empty savepoint marks the outermost write. A nested write is undone to its savepoint and
    // then released, which leaves the outer transaction open.
    if (savepoint_.isEmpty()) {
        db_.rollback();
        return;
    }
    exec(db_, QStringLiteral("ROLLBACK TO ") + savepoint_);
    exec(db_, QStringLiteral("RELEASE ") + savepoint_);
}

void TUserWrite::Commit()
{
    if (!open_)
        return;
    const QSqlError e = savepoint_.isEmpty() ? (db_.commit() ? QSqlError() : db_.lastError())
                                             : exec(db_, QStringLiteral("RELEASE ") + savepoint_);
    if (!e.isValid()) {
        open_ = false;
        return;
    }
    // A commit the disk refused (full, read-only, failing) leaves nothing behind.
    rollback();
    refuse(e);
}

void RunUserWrite(QSqlDatabase db, const std::function<void()>& step)
{
    TUserWrite write(db);
    try {
        step();
    } catch (const EUserWriteRefused&) {
        throw;
    } catch (const EDbHeldError& e) {
        throw EUserWriteRefused(e.Message(), true);
    } catch (const EDbError& e) {
        throw EUserWriteRefused(e.Message(), false);
    } catch (const std::exception& e) {
        // Other exceptions log their raw text and give the user only the generic message.
        WriteErrorLog(QStringLiteral("RunUserWrite Error ") + QString::fromUtf8(e.what()));
        throw EUserWriteRefused(UserWriteFailedText, false);
    }
    // Reached only when step returned; on any throw the destructor of write rolls back.
    write.Commit();
}
