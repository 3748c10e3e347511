// The statements one connection runs while the log lives, as SQLite itself sees
// them (Qt's and direct calls alike), and their query plans. A connection closed
// meanwhile (a compaction reopens it) is logged no further.
#pragma once

#include <QHash>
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
    // How often statements that write into the table (insert, update or delete) were
    // compiled on this connection: one prepared once and run again counts once (an update
    // once for each column it sets).
    int Prepared(const QString& table) const { return prepared_.value(table.toLower()); }
    // The plan SQLite chooses for the statement on this connection, one step a
    // line ("SEARCH Vemra_MmsSendLog USING INDEX ..."); parameters read as null.
    QString Plan(const QString& sql) const;

private:
    static int trace(unsigned type, void* self, void* statement, void* text);
    static int authorize(void* self, int action, const char* a, const char* b, const char* db, const char* trigger);
    QSqlDatabase db_;
    void* con_ = nullptr;
    QStringList statements_;
    QHash<QString, int> prepared_;
};
