// A named journal of records still to be written elsewhere: a settle or a log row
// the database refused while another program held its lock. It lives in the data
// folder as one small file, 0600, replaced atomically on every change, so a kill at
// any moment leaves either the list before or the list after the change. Each
// program owns its own journal names.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

struct TJournalRecord {
    qint64 Seq = 0;      // unique within its journal, growing with every Add
    QString Kind;        // the owner's word for what the record is
    QVariantMap Fields;  // strings, numbers and booleans
};

class TPendingJournal {
public:
    // The file is folder + name; folder defaults to the data folder (AppPath()).
    explicit TPendingJournal(const QString& name, const QString& folder = QString());
    QString FilePath() const { return path_; }

    // Adds a record and returns its Seq. Throws std::runtime_error when the file
    // cannot be written (the journal is then as it was).
    qint64 Add(const QString& kind, const QVariantMap& fields);
    // Removes a record; false when it was not there. Throws as Add.
    bool Remove(qint64 seq);
    // The records in the order they were added.
    QList<TJournalRecord> Records() const;
    int Count() const { return int(Records().size()); }
    bool IsEmpty() const { return Records().isEmpty(); }

    // Hands every record to apply, in order; a record apply returns true for is
    // written and removed at once, one it returns false for stays for the next
    // replay. apply must be safe to run twice for one record: a kill between its
    // write and the removal replays it. Returns the number removed.
    int Replay(const std::function<bool(const TJournalRecord&)>& apply);

    // Bound of the file read back: far above what pending records ever take.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

private:
    struct TState {
        qint64 Next = 1;
        QList<TJournalRecord> Records;
    };
    TState load() const;
    void save(const TState& s) const;
    QString path_;
};
