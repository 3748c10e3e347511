// The self-update: the update list of UpdateUrl against the local record
// update.ini, safe target paths, downloads that replace a file only once they
// are complete and verified, and the ".bak" of the replaced copy.
#pragma once

#include "core/Routines.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "core/MultipartDownload.h"

inline const QString UpdateListFileName = QStringLiteral("UpdateConfig.ini");
inline const QString UpdateRecordFileName = QStringLiteral("update.ini");

struct TUpdateEntry {
    QString Name, Size, DateText, Remark, Url;
    QDate Date;
    QByteArray Sha256;   // hex; empty when the list gives none
    bool IsProgram = false;
    bool Checked = true;
    QString Status = QStringLiteral("未下载");
    QString Reason;  // why the row failed, shown after "失败："
};

// The name as a key of update.ini: every "." becomes "_".
QString UpdateKey(const QString& name);
// The release date update.ini records for the name; BuildDate when none.
QDate LocalReleaseDate(const QString& name);
void RecordInstalled(const QString& name, const QString& dateText);
// Reads "2012-03-11", "2012/3/11", "2012.3.11" (a time after it is ignored); invalid: today.
QDate ReadListDate(const QString& text);
QDate ParseListDate(const QString& text, const QDate& fallback);

// The path a list name is written to inside the folder; empty when the name is
// absolute, empty, holds a ".." part or leads (after links) out of the folder.
QString UpdateTargetPath(const QString& name, const QString& folder);

// Why the list may not write this file (a file the programs have open or keep their
// state in: the databases, the settings, update.ini, the journals, the -wal/-shm/-journal
// and the lock file of each, the run-once guards); empty when it may.
QString LiveFileRefusal(const QString& target, const QString& folder);
// Whether the file is run or loaded as code: the program, an executable or library
// by its name, or a file that is executable now. Such a file needs a SHA256.
bool RunsAsCode(const TUpdateEntry& e, const QString& target);
// Whether the bytes begin like a program or script (ELF, "#!", "MZ").
bool LooksLikeCode(const QString& file);

// The copies a killed download left behind: the program's ".tmp" and the staged
// ".new" beside it. Run at start-up, before anything downloads.
void RemoveStaleUpdateDownloads(const QString& folder, const QString& programFile);

// The entries of the list that are missing locally or newer than update.ini.
// programFile: the running program (an entry named like it is the program).
QList<TUpdateEntry> ReadUpdateList(const QString& listFile, const QString& folder, const QString& programFile);

// Puts tmp in place of target: an old target becomes target + ".bak" (one copy
// only), then tmp is renamed. False (target as it was) when the rename fails.
bool SwapInFile(const QString& tmp, const QString& target);

// Deletes a file, retrying a few times; false (and a log line) when it stays.
bool RemoveFileRetrying(const QString& path, int tries = 5);

// The most bytes one file of an update can need, when the list gives no size.
inline constexpr qint64 UpdateFileMaxBytes = qint64(1) << 30;

// Downloads the checked entries one after the other. Each lands as target +
// ".tmp" and is swapped in only when complete and verified; update.ini records
// only what is in place. The program file is downloaded and left as
// folder + name + ".tmp" for ReplaceExeByBatch, with ProgramReady set.
class TUpdateDownloader : public QObject {
    Q_OBJECT
public:
    explicit TUpdateDownloader(QList<TUpdateEntry> entries, QString folder, QObject* parent = nullptr);
    ~TUpdateDownloader() override;

    THttpProxy Proxy;
    int Parts = 10;
    int ReadTimeout = 60000;

    void Start();
    // Stops the running download (its ".tmp" is removed) and the rest of the list.
    void Abort();
    bool Running() const { return running_; }
    bool Aborted() const { return aborted_; }
    const QList<TUpdateEntry>& Entries() const { return entries_; }
    // The program's downloaded copy, when there is one.
    QString ProgramDownload() const { return programTmp_; }
    int ProgramRow() const { return programRow_; }
    // Checked rows that did not arrive.
    int FailedCount() const;
    // Rows that were ticked for download.
    int CheckedCount() const;
    TMultipartDownload* Current() const { return current_.data(); }

signals:
    void RowStarted(int row);
    void RowFinished(int row, bool ok);
    void Progress(qint64 received, qint64 total, double seconds);
    void Finished();

private:
    void next();
    void rowDone(bool ok);
    void failRow(const QString& reason, const QString& detail = QString());
    QList<TUpdateEntry> entries_;
    QString folder_;
    int row_ = -1;
    bool running_ = false;
    bool aborted_ = false;
    QString target_, tmp_;
    QString programTmp_;
    int programRow_ = -1;
    QSet<QString> silentServers_;  // stalled or unreachable in this run
    QPointer<TMultipartDownload> current_;
};
