// A named journal of records still to be written elsewhere: a settle, a log row or a
// received message the database refused while another program held its lock. It
// lives in the data folder as one small file, 0600. A record is appended as one line
// that carries its own checksum and is flushed to the disk before Add returns, and a
// removal appends a line naming it, so adding a record costs what the record costs;
// a kill at any moment leaves every line written before it whole (a torn last line,
// never acknowledged, is cut off at the next write). A replay rewrites the file once,
// without what it wrote. A file of the older form (one JSON object, rewritten whole on
// every change) is still read, and rewritten in the line form at its next change.
// Each program owns its own journal names.
//
// Nothing here throws: a journal that cannot be read or written leaves its callers
// going (they are told by the result, the error log names the record). A file that
// cannot be opened just now is left as it is and read again later; only a file whose
// content is damaged is set aside, and a damaged record with it (a record repeating
// another's key among them: the database would take it for written).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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
// A string as JSON text, quoted and escaped as QJsonDocument writes it.
QByteArray JsonStringText(const QString& s);

class TPendingJournal {
public:
    // The file is folder + name; folder defaults to the data folder (AppPath()).
    explicit TPendingJournal(const QString& name, const QString& folder = QString());
    QString FilePath() const { return path_; }
    QString Name() const { return name_; }

    // Adds a record and returns its Seq (key: its Key), or 0 when the file could not
    // take it; then the journal is as it was and the error log names the record.
    qint64 Add(const QString& kind, const QVariantMap& fields, QString* key = nullptr);
    // Keeps a record the file could not take (a full disk) in this process only: it goes
    // into the file at the next change the file takes, and every replay hands it over
    // in its place behind the file's records. Never fails; lost with the process.
    qint64 Hold(const QString& kind, const QVariantMap& fields, QString* key = nullptr);
    // Puts what this process holds into the file; true when nothing is held any more.
    bool Flush();
    // Removes a record (held or in the file); false when it was not there or the file
    // could not be written.
    bool Remove(qint64 seq);
    // The records in the order they were added, held ones last (none while the file
    // cannot be read); kind given: only those of that kind.
    QList<TJournalRecord> Records(const QString& kind = QString()) const;
    // Their keys, in the same order.
    QStringList Keys() const;
    bool Contains(qint64 seq) const;
    int Count() const;
    bool IsEmpty() const { return Count() == 0; }
    int HeldCount() const;
    // The file's size now (0 when there is none).
    qint64 FileBytes() const;
    // Past FullBytes the journal still takes every record, but nothing new should start
    // that would add more (a send, a receive): the owed writes of a long busy spell stay
    // far below what the file may hold.
    bool Full() const { return FileBytes() >= FullBytes; }

    // What a replay does with one record: Done removes it, Keep leaves it, Stop leaves
    // it and every record after it.
    enum class TStep { Done, Keep, Stop };
    // Hands the records to apply in order (held ones last); then, when commit (if given)
    // returns true, rewrites the file once without the records done. A record may be
    // handed over again later (a kill before the rewrite, a file that could not be
    // rewritten): apply must tell a record it wrote already. Returns the number removed;
    // left: the number the journal still holds.
    int Replay(const std::function<TStep(const TJournalRecord&)>& apply, const std::function<bool()>& commit = {},
               int* left = nullptr);

    // Called (in this process) after every record added or held on this journal's file.
    void Watch(std::function<void()> onAdded);

    // Bound of the file read back and written: what FullBytes, a send's settles past it
    // and the largest received batch a gateway reply can carry take together.
    static constexpr qint64 MaxFileBytes = 48 * 1024 * 1024;
    static constexpr qint64 FullBytes = 4 * 1024 * 1024;

    struct TShared;

private:
    QString name_;
    QString path_;
    TShared* s_;
};
