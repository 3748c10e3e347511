// The statements one connection runs while the log lives, as SQLite itself sees
// them (Qt's and direct calls alike), and their query plans. A connection closed
// meanwhile (a compaction reopens it) is logged no further.
#pragma once

#include <QSqlDatabase>
#include <QStringList>

class StatementLog {
public:
    explicit StatementLog(QSqlDatabase db);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // In order, each as written, its parameters unbound.
    QStringList Statements() const { return statements_; }
    // How many of them contain the text.
    int Count(const QString& contains) const;
    // The plan SQLite chooses for the statement on this connection, one step a
    // line ("SEARCH Vemra_MmsSendLog USING INDEX ..."); parameters read as null.
    QString Plan(const QString& sql) const;

private:
    static int trace(unsigned type, void* self, void* statement, void* text);
    QSqlDatabase db_;
    void* con_ = nullptr;
    QStringList statements_;
};
