// A file download in parallel Range parts over libcurl's multi interface,
// driven by the Qt event loop (no threads). A server that does not answer a
// part with 206 and exactly its range gets one plain GET instead; nothing it
// sent for a part is ever stitched in.
#pragma once

#include "core/Routines.h"
#include "platform/DiskSpace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

class TMultipartDownload : public QObject {
    Q_OBJECT
public:
    explicit TMultipartDownload(QObject* parent = nullptr);
    ~TMultipartDownload() override;  // aborts a running download

    THttpProxy Proxy;
    int ReadTimeout = 60000;      // ms without a byte before a part fails
    qint64 MinPartSize = 64 * 1024;
    // When set (hex), the finished file must have this SHA-256 digest.
    QByteArray ExpectedSha256;
    // When >= 0, the finished file must have this many bytes: a server that declares
    // or sends more is stopped as soon as it does (the update list's Size).
    qint64 ExpectedSize = -1;
    // When >= 0, the most bytes a file of this kind can need; a server that declares
    // or sends more is stopped the same way.
    qint64 MaxSize = -1;
    // Free space the download leaves on the target's disk, so the database and the
    // logs can still be written; it stops before taking it.
    qint64 KeepFree = DefaultKeepFreeBytes;
    static constexpr qint64 DefaultKeepFreeBytes = kDiskReserveBytes;

    // Writes url into file (created or emptied). Finished follows once, later.
    void Start(const QString& url, int parts, const QString& file);
    void Abort();

    bool Busy() const;
    // Complete: every announced byte arrived and the checks held.
    bool Succeeded() const;
    // Why it failed, for the user (Chinese); the library's own words in ErrorDetail.
    QString ErrorText() const;
    QString ErrorDetail() const;
    // The server told the size (Content-Range of the parts or Content-Length of
    // one GET) and exactly that many bytes arrived.
    bool SizeAnnounced() const;
    qint64 Received() const;
    qint64 Total() const;  // -1 while unknown
    bool UsedRanges() const;
    int PartCount() const;
    double ElapsedSeconds() const;
    // The file's SHA-256 (hex), known after a successful download.
    QByteArray Sha256() const;
    // The server went silent or could not be reached; it is not asked again in this
    // download, and a caller with more files from it need not ask it either.
    bool ServerUnreachable() const;

signals:
    void Progress(qint64 received, qint64 total);
    void Finished(bool ok);

public:
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// "已下载:%2fMB      完成:%3.0f%      速度:%6.2fKB/秒      耗时:hh:nn:ss"; gap is the
// run of blanks before each label (six in the update window, two elsewhere).
QString DownloadStatsText(qint64 received, qint64 total, double elapsedSeconds, int gap);
