// A named journal of records still to be written elsewhere: a settle, a log row or a
// received message the database refused while another program held its lock. It
// lives in the data folder as one small file, 0600, replaced atomically on every
// change, so a kill at any moment leaves either the list before or the list after
// the change. Each program owns its own journal names.
//
// Nothing here throws: a journal that cannot be read or written leaves its callers
// going (they are told by the result, the error log names the record). A file that
// cannot be opened just now is left as it is and read again later; only a file whose
// content is damaged is set aside, and a damaged record with it.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

struct TJournalRecord {
    qint64 Seq = 0;      // grows with every Add; never handed out twice within a process
    QString Key;         // the record's own id, for the database to tell it was written
    QString Kind;        // the owner's word for what the record is
    QVariantMap Fields;  // strings, numbers, booleans and lists of them
};

// "kind {fields as compact JSON}": for the error log, and what a keyless record's key is derived from.
QString JournalRecordText(const QString& kind, const QVariantMap& fields);

class TPendingJournal {
public:
    // The file is folder + name; folder defaults to the data folder (AppPath()).
    explicit TPendingJournal(const QString& name, const QString& folder = QString());
    QString FilePath() const { return path_; }
    QString Name() const { return name_; }

    // Adds a record and returns its Seq (key: its Key), or 0 when the file could not
    // take it; then the journal is as it was and the error log names the record.
    qint64 Add(const QString& kind, const QVariantMap& fields, QString* key = nullptr);
    // Removes a record; false when it was not there or the file could not be rewritten.
    bool Remove(qint64 seq);
    // The records in the order they were added (none while the file cannot be read).
    QList<TJournalRecord> Records() const;
    bool Contains(qint64 seq) const;
    int Count() const { return int(Records().size()); }
    bool IsEmpty() const { return Records().isEmpty(); }

    // What a replay does with one record: Done removes it, Keep leaves it, Stop leaves
    // it and every record after it.
    enum class TStep { Done, Keep, Stop };
    // Reads the file once and hands the records to apply in order; then, when commit
    // (if given) returns true, rewrites the file once without the records done. A record
    // may be handed over again later (a kill before the rewrite, a file that could not be
    // rewritten): apply must tell a record it wrote already. Returns the number removed;
    // left: the number the file still holds.
    int Replay(const std::function<TStep(const TJournalRecord&)>& apply, const std::function<bool()>& commit = {},
               int* left = nullptr);

    // Bound of the file read back: far above what pending records ever take.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

private:
    struct TState {
        bool Readable = true;  // false: the file is there but cannot be read now
        qint64 Next = 1;
        QList<TJournalRecord> Records;
    };
    TState load() const;
    bool save(const TState& s) const;
    QString name_;
    QString path_;
};
