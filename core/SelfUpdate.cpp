#include "core/SelfUpdate.h"
#include "platform/DatabaseFiles.h"
#include "platform/FileModes.h"

#include "core/DM.h"
#include "core/IniFile.h"
#include "core/MultipartDownload.h"
#include "core/Public.h"
#include "core/RunOnce.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

namespace {
TIniFile Record(const QString& folder) { return TIniFile(folder + UpdateRecordFileName); }

bool SameName(const QString& a, const QString& b)
{
    return UpdateKey(a).compare(UpdateKey(b), Qt::CaseInsensitive) == 0;
}

const QString kNoDigest = QStringLiteral("升级列表未给出SHA256校验值，可执行文件不予安装");

qint64 SizeBytes(const QString& sizeText)
{
    bool ok = false;
    const qint64 n = sizeText.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// The server an address reaches: scheme, host and port.
QString ServerOf(const QString& url)
{
    const QUrl u(url.trimmed());
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') +
           QString::number(u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// The name as ReadUpdateList tells the program's entry: "." and "_" alike, any case.
bool NamesProgram(const QString& listName, const QString& programName)
{
    return !listName.trimmed().isEmpty() && SameName(listName.trimmed(), programName);
}
} // namespace

QString UpdateKey(const QString& name)
{
    QString k = name;
    return k.replace(QLatin1Char('.'), QLatin1Char('_'));
}

QDate LocalReleaseDate(const QString& name)
{
    const QString text = Record(AppPath()).ReadString(UpdateKey(name), QStringLiteral("Date"), BuildDate);
    return ParseListDate(text, ReadListDate(BuildDate));
}

void RecordInstalled(const QString& name, const QString& dateText)
{
    TIniFile ini = Record(AppPath());
    ini.WriteString(UpdateKey(name), QStringLiteral("Date"), dateText);
}

QDate ReadListDate(const QString& text) { return ParseListDate(text, QDate::currentDate()); }

QDate ParseListDate(const QString& text, const QDate& fallback)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})"));
    const auto m = re.match(text);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid())
            return d;
    }
    return fallback;
}

QString UpdateTargetPath(const QString& name, const QString& folder)
{
    QString n = name.trimmed();
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QLatin1Char(':')))
        return {};
    const QStringList parts = n.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString& p : parts)
        if (p == QLatin1String("..") || p == QLatin1String("."))
            return {};
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return {};
    // Every part that already exists must stay inside the folder once links are followed.
    QString at = root;
    for (const QString& p : parts) {
        at += QLatin1Char('/') + p;
        const QFileInfo fi(at);
        if (fi.isSymLink() || fi.exists()) {
            const QString real = fi.canonicalFilePath();
            if (real.isEmpty() || !(real + QLatin1Char('/')).startsWith(root + QLatin1Char('/')))
                return {};
        }
    }
    return root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString LiveFileRefusal(const QString& target, const QString& folder)
{
    static const QString kRefused = QStringLiteral("该文件正在被程序使用，不能通过升级替换");
    const QString t = QFileInfo(target).absoluteFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The file itself, the logs SQLite keeps beside it and the lock file the programs
    // keep beside it (never removed: one replaced would let two holders lock different files).
    auto same = [&t](const QString& live) {
        if (live.isEmpty())
            return false;
        const QStringList kept = WithSqliteLogs(live) << LockFileOf(live);
        for (const QString& k : kept)
            if (t.compare(k, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!root.isEmpty()) {
        for (const QString& own : {DataFileName, IniFileName, ToolIniFileName, UpdateRecordFileName, UpdateListFileName})
            if (same(root + QLatin1Char('/') + own))
                return kRefused;
        // The journals of owed writes (SmsPending.jnl, MmsPending.jnl): what they hold is not yet anywhere else.
        const QFileInfo fi(t);
        if (QFileInfo(fi.absolutePath()).canonicalFilePath() == root &&
            (fi.fileName().endsWith(QLatin1String(".jnl"), Qt::CaseInsensitive) ||
             LockedFileOf(fi.fileName()).endsWith(QLatin1String(".jnl"), Qt::CaseInsensitive)))
            return kRefused;
    }
    // Any database in use (the location file during a look-up, ...), its logs and its lock, under any name.
    const QString guarded = LockedFileOf(t);
    if (IsDatabaseFile(t) || (!guarded.isEmpty() && IsDatabaseFile(guarded)))
        return kRefused;
    // The guards that keep each program to one instance, should their folder be this one.
    for (const QString& guard : RunOnceFiles())
        if (t.compare(QFileInfo(guard).absoluteFilePath(), Qt::CaseInsensitive) == 0)
            return kRefused;
    return {};
}

bool RunsAsCode(const TUpdateEntry& e, const QString& target)
{
    if (e.IsProgram)
        return true;
    static const QRegularExpression code(
        QStringLiteral("\\.(exe|dll|so|sh|bash|bat|cmd|com|msi|bin|run|py|pl|appimage)$|\\.so\\."),
        QRegularExpression::CaseInsensitiveOption);
    const QFileInfo fi(target);
    return code.match(fi.fileName()).hasMatch() || (fi.isFile() && fi.isExecutable());
}

bool LooksLikeCode(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!") || head.startsWith("MZ");
}

void RemoveStaleUpdateDownloads(const QString& folder, const QString& programFile)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QFileInfo pf(programFile);
    // The program's download is named as the list spelt it: any name the list could
    // give the program's entry, followed by ".tmp".
    QStringList stale{pf.absoluteFilePath() + QStringLiteral(".new")};
    const QString suffix = QStringLiteral(".tmp");
    const QFileInfoList here = QDir(dir).entryInfoList({QLatin1Char('*') + suffix},
                                                       QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& fi : here) {
        const QString name = fi.fileName();
        if (name.endsWith(suffix) && NamesProgram(name.chopped(suffix.size()), pf.fileName()))
            stale << dir + name;
    }
    for (const QString& path : stale) {
        const QFileInfo fi(path);
        if ((fi.isFile() || fi.isSymLink()) && !QFile::remove(path))
            WriteErrorLog(QStringLiteral("TfrmUpdateUnit.FormCreate Error 无法删除 ") + path);
    }
}

QList<TUpdateEntry> ReadUpdateList(const QString& listFile, const QString& folder, const QString& programFile)
{
    const TIniSnapshot list(listFile);
    QList<TUpdateEntry> out;
    const QString exeName = QFileInfo(programFile).fileName();
    for (const QString& section : list.ReadSections()) {
        TUpdateEntry e;
        e.Name = list.ReadString(section, QStringLiteral("Name"), QString());
        e.DateText = list.ReadString(section, QStringLiteral("Date"), QString());
        e.Date = ReadListDate(e.DateText);
        e.Size = list.ReadString(section, QStringLiteral("Size"), QString());
        e.Remark = list.ReadString(section, QStringLiteral("Remark"), QString());
        e.Url = list.ReadString(section, QStringLiteral("URL"), QString());
        e.Sha256 = list.ReadString(section, QStringLiteral("SHA256"), QString()).trimmed().toLatin1();
        e.IsProgram = NamesProgram(e.Name, exeName);
        const QString target = e.IsProgram ? programFile : UpdateTargetPath(e.Name, folder);
        // A name that is refused is still listed: its row shows why nothing was written.
        const bool present = !target.isEmpty() && QFileInfo::exists(target);
        if (!present || e.Date > LocalReleaseDate(e.Name))
            out << e;
        QCoreApplication::processEvents();
    }
    return out;
}

bool SwapInFile(const QString& tmp, const QString& target)
{
    if (QFileInfo::exists(target)) {
        const QString bak = target + QStringLiteral(".bak");
        QFile::remove(bak);
        // Renamed, never copied: a copy would open the file (a database, its lock).
        if (!RenameFile(target, bak))
            QFile::remove(target);
    }
    if (!RenameFile(tmp, target))
        return false;
    // Program files keep their own mode; what lands in the data folder stays private.
    if (IsUnderPrivateRoot(target))
        FixFileMode(target, -1);
    return true;
}

bool RemoveFileRetrying(const QString& path, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        qDebug() << "delete updateini error";
        QThread::msleep(50);
    }
    WriteErrorLog(QStringLiteral("TfrmUpdateUnit.btnCheckClick Error 无法删除 ") + path);
    return false;
}

// --- TUpdateDownloader ------------------------------------------------------------

TUpdateDownloader::TUpdateDownloader(QList<TUpdateEntry> entries, QString folder, QObject* parent)
    : QObject(parent), entries_(std::move(entries)), folder_(std::move(folder))
{
    if (!folder_.endsWith(QLatin1Char('/')))
        folder_ += QLatin1Char('/');
}

TUpdateDownloader::~TUpdateDownloader()
{
    if (running_)
        Abort();
}

void TUpdateDownloader::Start()
{
    if (running_)
        return;
    running_ = true;
    aborted_ = false;
    row_ = -1;
    next();
}

void TUpdateDownloader::Abort()
{
    if (!running_)
        return;
    aborted_ = true;
    running_ = false;
    if (current_) {
        current_->disconnect(this);
        current_->Abort();
        current_->deleteLater();
    }
    if (!tmp_.isEmpty())
        QFile::remove(tmp_);
    tmp_.clear();
    emit Finished();
}

void TUpdateDownloader::next()
{
    while (running_) {
        ++row_;
        if (row_ >= entries_.size()) {
            running_ = false;
            emit Finished();
            return;
        }
        TUpdateEntry& e = entries_[row_];
        if (!e.Checked)
            continue;
        e.Status = QStringLiteral("下载中");
        emit RowStarted(row_);
        if (e.IsProgram) {
            target_.clear();
            tmp_ = folder_ + QFileInfo(e.Name.trimmed()).fileName() + QStringLiteral(".tmp");
        } else {
            target_ = UpdateTargetPath(e.Name, folder_);
            tmp_ = target_.isEmpty() ? QString() : target_ + QStringLiteral(".tmp");
        }
        QString refusal;
        if (tmp_.isEmpty())
            refusal = QStringLiteral("文件名无效");
        else if (e.Url.trimmed().isEmpty())
            refusal = QStringLiteral("升级列表未给出下载地址");
        else if (!target_.isEmpty())
            refusal = LiveFileRefusal(target_, folder_);
        // Code that runs is installed only with a digest from the list.
        if (refusal.isEmpty() && e.Sha256.isEmpty() && RunsAsCode(e, e.IsProgram ? tmp_ : target_))
            refusal = kNoDigest;
        if (!refusal.isEmpty()) {
            tmp_.clear();
            failRow(refusal);
            continue;
        }
        // A server that stalled or could not be reached for an earlier row is not asked again.
        const QString server = ServerOf(e.Url);
        if (silentServers_.contains(server)) {
            tmp_.clear();
            failRow(QStringLiteral("服务器无响应，本次升级不再连接"), QStringLiteral("no answer earlier from ") + server);
            continue;
        }
        MakeFolders(QFileInfo(tmp_).absolutePath());
        auto* dl = new TMultipartDownload(this);
        dl->Proxy = Proxy;
        dl->ReadTimeout = ReadTimeout;
        dl->ExpectedSha256 = e.Sha256;
        // The list's size bounds the download; without one, what an update file can need.
        dl->ExpectedSize = SizeBytes(e.Size);
        dl->MaxSize = dl->ExpectedSize < 0 ? UpdateFileMaxBytes : -1;
        current_ = dl;
        // Without a length from the server the list's size moves the gauge.
        connect(dl, &TMultipartDownload::Progress, this, [this, dl](qint64 r, qint64 t) {
            emit Progress(r, t < 0 ? dl->ExpectedSize : t, dl->ElapsedSeconds());
        });
        connect(dl, &TMultipartDownload::Finished, this, [this](bool ok) { rowDone(ok); });
        dl->Start(e.Url.trimmed(), Parts, tmp_);
        return;
    }
}

void TUpdateDownloader::rowDone(bool ok)
{
    if (!running_)
        return;
    TUpdateEntry& e = entries_[row_];
    QString reason, detail;
    if (current_) {
        reason = current_->ErrorText();
        detail = current_->ErrorDetail();
        if (!ok && current_->ServerUnreachable())
            silentServers_.insert(ServerOf(e.Url));
        if (ok && e.Sha256.isEmpty()) {
            // Without a digest only a whole file of known length that is no program goes in.
            if (LooksLikeCode(tmp_)) {
                ok = false;
                reason = kNoDigest;
            } else if (current_->ExpectedSize < 0 && !current_->SizeAnnounced()) {
                ok = false;
                reason = QStringLiteral("无法确认文件完整：升级列表和服务器都未给出文件大小");
            }
        }
        current_->deleteLater();
    }
    current_ = nullptr;
    bool placed = false;
    if (ok && e.IsProgram) {
        programTmp_ = tmp_;
        programRow_ = row_;
        placed = true;  // recorded once the program itself is replaced
    } else if (ok) {
        placed = SwapInFile(tmp_, target_);
        if (placed)
            RecordInstalled(e.Name, e.DateText.trimmed().isEmpty() ? e.Date.toString(Qt::ISODate) : e.DateText);
        else
            reason = QStringLiteral("无法替换文件");
    }
    if (!placed) {
        QFile::remove(tmp_);
        tmp_.clear();
        failRow(reason.isEmpty() ? QStringLiteral("下载失败") : reason, detail);
    } else {
        tmp_.clear();
        e.Status = QStringLiteral("完成");
        emit RowFinished(row_, true);
    }
    QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
}

void TUpdateDownloader::failRow(const QString& reason, const QString& detail)
{
    TUpdateEntry& e = entries_[row_];
    e.Reason = reason;
    e.Status = QStringLiteral("失败：") + reason;
    WriteErrorLog(QStringLiteral("TfrmUpdateUnit.MultipartDownload Error ") + e.Name + QLatin1Char(' ') + reason +
                  (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
    emit RowFinished(row_, false);
}

int TUpdateDownloader::CheckedCount() const
{
    int n = 0;
    for (const TUpdateEntry& e : entries_)
        n += e.Checked ? 1 : 0;
    return n;
}

int TUpdateDownloader::FailedCount() const
{
    int n = 0;
    for (const TUpdateEntry& e : entries_)
        if (e.Checked && !e.Reason.isEmpty())
            ++n;
    return n;
}
