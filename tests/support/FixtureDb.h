// A fresh main database "Data.mdb" in a temporary data folder, with every table
// and seed row, opened on a read-write connection.
#pragma once

#include "TempHome.h"

#include <QSqlDatabase>
#include <QString>

class FixtureDb {
public:
    // Creates home.file("Data.mdb") with the full schema and opens it on the
    // connection of that name (default "MainCon").
    explicit FixtureDb(const TempHome& home, const QString& connectionName = QStringLiteral("MainCon"));
    ~FixtureDb();
    FixtureDb(const FixtureDb&) = delete;
    FixtureDb& operator=(const FixtureDb&) = delete;

    QSqlDatabase db() const;
    const QString& path() const { return path_; }
    const QString& connectionName() const { return conn_; }
    // One value of a one-row query (a QVariant() when there is no row); fails the test on an error.
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const;
    // Runs a statement with its values bound in order; fails the test on an error.
    void exec(const QString& sql, const QVariantList& values = {}) const;
    // Closes the connection (e.g. before a test reopens or replaces the file).
    void close();

private:
    QString path_;
    QString conn_;
};
