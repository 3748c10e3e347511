// Every write the user asks for (an edit, a delete, a settings save, an import's rows, in
// both programs) takes the database's write lock through this one path. While another
// connection or program holds the lock the write waits, bounded as a send's store waits, with
// the windows painting and the status saying so; past the bound, or on any other failure,
// nothing of it stays written and it is refused with a text in the user's words (the
// database's own words go to the error log only).
#pragma once

#include "core/Schema.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

// A write refused as a whole; Message() is the user's text.
class EUserWriteRefused : public EDbError {
public:
    EUserWriteRefused(const QString& text, bool busy) : EDbError(text), busy_(busy) {}
    // The database stayed busy past the bound.
    bool Busy() const { return busy_; }

private:
    bool busy_;
};

// What the forms give the wait. Until they are installed the wait pumps the application's
// events and tells nobody.
struct TUserWriteUi {
    std::function<void()> Pump;                       // between tries
    std::function<void(const QString& text)> Status;  // how long it has waited; '' once the wait is over
};
void SetUserWriteUi(TUserWriteUi ui);

// The text of a write that failed for a reason the database did not name.
inline const QString UserWriteFailedText = QStringLiteral("数据库操作失败，数据未保存。");

// One write transaction of the user's: opened with BEGIN IMMEDIATE, so no statement inside it
// meets a busy database; rolled back unless committed. Opened inside another write transaction
// of the same connection it is a savepoint of it. Both throw EUserWriteRefused.
class TUserWrite {
public:
    explicit TUserWrite(QSqlDatabase db);
    ~TUserWrite();
    TUserWrite(const TUserWrite&) = delete;
    TUserWrite& operator=(const TUserWrite&) = delete;
    void Commit();

private:
    void rollback();
    QSqlDatabase db_;
    QString savepoint_;  // empty for the outermost
    bool open_ = false;
};

// Runs step's statements in one TUserWrite and commits them. step throws on failure: an
// EDbError carries the user's text; any other exception is logged and refused with
// UserWriteFailedText. Throws EUserWriteRefused; nothing of step stays written then.
void RunUserWrite(QSqlDatabase db, const std::function<void()>& step);
