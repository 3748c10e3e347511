/*
 * Reads and writes the package manifest (GBK key=value lines), builds SMIL documents from it, and
 * zips a folder into a package in memory. It unpacks archives under limits on entry count, sizes,
 * packing ratio and free disk, refusing any entry that could write outside the target. It also
 * moves the working folder aside and back around risky steps. On top of these sit the one-time
 * template upgrade of the depot, a frame walker for preview, the check that a package shows
 * something, the list of files an upload needs, one-resource packages, and the swap of the depot
 * for a shipped archive. Frames use the keys Img<n>, Txt<n>, Radio<n> and FrameTime<n> for n from
 * 0 to MaxFrames-1; a file named by a value is always opened through ManifestFile, so a value
 * cannot point outside the folder.
 */
#include "mmstool/MmsPackage.h"
#include "platform/FileModes.h"

#include "core/DMText.h"
#include "core/IniFile.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "core/StartWait.h"
#include "mmstool/MmsFiles.h"
#include "platform/Gbk.h"
#include "platform/PickedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace Zimbrel {

// --- manifest ------------------------------------------------------------------

TMmsManifest TMmsManifest::Load(const QString& path)
{
    // An unopenable file or one over manifestBytes gives an empty manifest. Reading at most
    // manifestBytes also covers a file that grows after the size check.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kPackageLimits.manifestBytes)
        return {};
    QStringList lines;
    // Lines split on LF with any CR stripped; blank lines are dropped and the rest decoded from
    // GBK.
    for (QByteArray l : f.read(kPackageLimits.manifestBytes).split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        if (!l.isEmpty())
            lines << FromGbk(l);
    }
    return TMmsManifest(lines);
}

// Written back as GBK with CRLF line ends.
QByteArray TMmsManifest::Bytes() const
{
    QByteArray out;
    for (const QString& l : lines_)
        out += ToGbk(l) + "\r\n";
    return out;
}

bool TMmsManifest::Save(const QString& path) const { return WriteFileWhole(path, Bytes()); }

// The key is compared without regard to case against the text before the first '='. A line with no
// '=' or starting with '=' never matches, and the first match wins, so a later duplicate key is
// shadowed.
int TMmsManifest::find(const QString& key) const
{
    for (int i = 0; i < lines_.size(); ++i) {
        const int eq = lines_[i].indexOf(QLatin1Char('='));
        if (eq > 0 && lines_[i].left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Everything after the first '=' is the value, so "MmsName=a=b" gives "a=b".
QString TMmsManifest::Value(const QString& key) const
{
    const int i = find(key);
    return i < 0 ? QString() : lines_[i].mid(lines_[i].indexOf(QLatin1Char('=')) + 1);
}

// CR and LF are removed so a value cannot add a line of its own. An empty value deletes the key
// instead of writing "Key=". An existing key is replaced in place, keeping the line order; a new
// key is appended with the caller's spelling.
void TMmsManifest::SetValue(const QString& key, const QString& value)
{
    QString v = value;
    v.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    const int i = find(key);
    if (v.isEmpty()) {
        if (i >= 0)
            lines_.removeAt(i);
        return;
    }
    const QString line = key + QLatin1Char('=') + v;
    if (i >= 0)
        lines_[i] = line;
    else
        lines_ << line;
}

// Refuses empty, ".", "..", both kinds of slash, ':' and NUL, so the name can only be one entry
// directly in the folder.
bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
}

QString ManifestFile(const QString& folder, const QString& value)
{
    if (!IsPlainFileName(value))
        return QString();
    return FindFileNoCase(folder, value);
}

// --- SMIL ------------------------------------------------------------------------

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// textTop places the Text region: "40%" below the picture for frame packages, "0" for a single
// resource.
QString smilHead(const QString& textTop)
{
    return QStringLiteral("<smil xmlns=\"http://www.w3.org/2000/SMIL20/CR/Language\">") + kCrLf +
           QStringLiteral("<head>") + kCrLf + QStringLiteral("<layout>") + kCrLf +
           QStringLiteral("<root-layout width=\"640\" height=\"480\"/>") + kCrLf +
           QStringLiteral("<region id=\"Image\" left=\"0\" top=\"0\" width=\"100%\" height=\"100%\" fit=\"hidden\"/>") +
           kCrLf + QStringLiteral("<region id=\"Text\" left=\"0\" top=\"") + textTop +
           QStringLiteral("\" width=\"100%\" height=\"100%\" fit=\"hidden\"/>") + kCrLf + QStringLiteral("</layout>") +
           kCrLf + QStringLiteral("</head>") + kCrLf + QStringLiteral("<body>") + kCrLf;
}

QString smilTail() { return QStringLiteral("</body>") + kCrLf + QStringLiteral("</smil>") + kCrLf; }

// '&' is replaced first so the '&' of the entities added after it is not escaped again: a"b
// becomes a&quot;b.
QString attr(const QString& v)
{
    QString s = v;
    return s.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"));
}

QString img(const QString& src) { return QStringLiteral("<img region=\"Image\" src=\"") + attr(src) + QStringLiteral("\"/>") + kCrLf; }
QString txt(const QString& src) { return QStringLiteral("<text region=\"Text\" src=\"") + attr(src) + QStringLiteral("\"/>") + kCrLf; }
QString audio(const QString& src) { return QStringLiteral("<audio src=\"") + attr(src) + QStringLiteral("\"/>") + kCrLf; }

// Upper case with the dot, the form upperExt returns.
const QStringList kAudioExt = {".MID", ".MIDI", ".AMR", ".MP3", ".MMF", ".AAC", ".MFM", ".ADP"};
const QStringList kTextExt = {".TXT"};
const QStringList kImageExt = {".JPG", ".GIF"};
const QStringList kVideoExt = {".3GP", ".MP4"};

// "a.b.jpg" gives ".JPG"; a name with no dot gives an empty string, which no list contains.
QString upperExt(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot).toUpper();
}
} // namespace

// A frame with no Img, Txt or Radio is skipped entirely, even if it has a FrameTime. The duration
// is the FrameTime text followed by "000ms", so "5" becomes "5000ms". Media come in the order
// picture, text, sound.
QString TSmilWriter::Build(const TMmsManifest& m)
{
    QString out = smilHead(QStringLiteral("40%"));
    for (int n = 0; n < MaxFrames; ++n) {
        const QString i = m.Value(QStringLiteral("Img") + QString::number(n));
        const QString t = m.Value(QStringLiteral("Txt") + QString::number(n));
        const QString r = m.Value(QStringLiteral("Radio") + QString::number(n));
        if (i.isEmpty() && t.isEmpty() && r.isEmpty())
            continue;
        out += QStringLiteral("<par dur=\"") + attr(m.Value(QStringLiteral("FrameTime") + QString::number(n))) +
               QStringLiteral("000ms\">") + kCrLf;
        if (!i.isEmpty())
            out += img(i);
        if (!t.isEmpty())
            out += txt(t);
        if (!r.isEmpty())
            out += audio(r);
        out += QStringLiteral("</par>") + kCrLf;
    }
    return out + smilTail();
}

// A sound gets a <par> with no dur, so it plays its own length; text, images and video get 5000
// ms, and an unknown extension gives an empty 5 s par. Each branch opens the par that the shared
// "</par>" below closes.
QString TSmilWriter::BuildSingleResource(const QString& fileName)
{
    const QString ext = upperExt(fileName);
    QString out = smilHead(QStringLiteral("0"));
    const QString dur5 = QStringLiteral("<par dur=\"5000ms\">") + kCrLf;
    if (kAudioExt.contains(ext)) {
        out += QStringLiteral("<par>") + kCrLf + audio(fileName);
    } else if (kTextExt.contains(ext)) {
        out += dur5 + txt(fileName);
    } else if (kImageExt.contains(ext)) {
        out += dur5 + img(fileName);
    } else if (kVideoExt.contains(ext)) {
        out += dur5 + QStringLiteral("<video src=\"") + attr(fileName) + QStringLiteral("\"/>") + kCrLf;
    } else {
        out += dur5;
    }
    return out + QStringLiteral("</par>") + kCrLf + smilTail();
}

// Video and unknown extensions give an empty key, so BuildSingleResourceMms writes no media key
// for them.
QString TSmilWriter::SingleResourceKey(const QString& fileName)
{
    const QString ext = upperExt(fileName);
    if (kAudioExt.contains(ext))
        return QStringLiteral("Radio0");
    if (kTextExt.contains(ext))
        return QStringLiteral("Txt0");
    if (kImageExt.contains(ext))
        return QStringLiteral("Img0");
    return QString();
}

// Only the extension of the file name is checked; an empty result means the file is accepted.
QString SingleResourceRefusal(TResourceKind kind, const QString& fileName)
{
    const QString ext = upperExt(QFileInfo(fileName).fileName());
    if (kind == TResourceKind::Text)
        return kTextExt.contains(ext) ? QString() : QStringLiteral("彩信文字只能来自txt文本文件，请重新选择！");
    return kImageExt.contains(ext) ? QString() : QStringLiteral("彩信图片只能是jpg或gif格式，请重新选择图片文件！");
}

// Year down to milliseconds as 17 digits, so names made in time order also sort in that order.
QString TimeStampName(const QDateTime& at) { return at.toString(QStringLiteral("yyyyMMddHHmmsszzz")); }
QString NewSmilName(const QDateTime& at) { return TimeStampName(at) + QStringLiteral(".smil"); }
// Frames count from 0 and names from 1: frame 0 with ".txt" gives "1.txt".
QString MediaFileName(int frame, const QString& extension) { return QString::number(frame + 1) + extension; }

// --- size ------------------------------------------------------------------------

int GetMmsSize(const QString& folder)
{
    // Files with ".INI" or ".WAV" anywhere in the upper-cased name are left out of the size;
    // everything else in the folder counts.
    qint64 bytes = 0;
    for (const QString& f : ListFiles(folder)) {
        const QString up = QFileInfo(f).fileName().toUpper();
        if (!up.contains(QLatin1String(".INI")) && !up.contains(QLatin1String(".WAV")))
            bytes += FileSizeOf(f);
    }
    return PackageSizeKb(bytes);
}

int GetMmsSize() { return GetMmsSize(TempPath()); }

// --- zip -------------------------------------------------------------------------

bool ZipFiles(const QString& archive, const QStringList& files)
{
    if (files.isEmpty())
        return false;
    // Built in memory (a package is small) and written by the one file writer:
    // libzip's own file output would follow whatever stands at the name.
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The empty buffer source receives the archive in memory. zip_source_keep below adds a
    // reference so the source outlives zip_close, which would otherwise free it before the bytes
    // are read back.
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    zip_t* za = sink ? zip_open_from_source(sink, ZIP_TRUNCATE, &zerr) : nullptr;
    zip_error_fini(&zerr);
    if (!za) {
        if (sink)
            zip_source_free(sink);
        return false;
    }
    zip_source_keep(sink);
    bool ok = true;
    for (const QString& f : files) {
        // A missing or non-regular file fails the whole archive instead of being left out.
        if (!QFileInfo(f).isFile()) {
            ok = false;
            break;
        }
        zip_source_t* src = zip_source_file(za, QFile::encodeName(f).constData(), 0, -1);
        if (!src) {
            ok = false;
            break;
        }
        const zip_int64_t idx =
            zip_file_add(za, QFileInfo(f).fileName().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
        // Deflate at level 9, and each entry is marked as a Unix regular file with mode 0644, a
        // type Unzip's check accepts.
        zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9);
        zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16);
    }
    // On failure nothing is written: the archive is discarded and the extra reference to the
    // buffer released.
    if (!ok || zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(sink);
        return false;
    }
    QByteArray bytes;
    // After zip_close the buffer holds the finished archive; its size comes from seeking to the
    // end, and a short read empties the bytes so nothing is written.
    if (zip_source_open(sink) == 0) {
        zip_source_seek(sink, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(sink);
        zip_source_seek(sink, 0, SEEK_SET);
        if (size >= 0) {
            bytes.resize(qsizetype(size));
            if (zip_source_read(sink, bytes.data(), zip_uint64_t(size)) != size)
                bytes.clear();
        }
        zip_source_close(sink);
    }
    zip_source_free(sink);
    return !bytes.isEmpty() && WriteFileWhole(archive, bytes);
}

namespace {
// limit is manifestBytes for the manifest and entryBytes for any other file; size is the declared
// uncompressed size, which stops an entry whose data runs longer.
struct TZipEntry {
    zip_uint64_t index = 0;
    QString name; // relative, with "/"
    bool dir = false;
    qint64 limit = 0;
    qint64 size = 0; // as declared
};

// A name that decodes as UTF-8 without error is kept; otherwise the raw bytes are read as GBK.
QString decodeName(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString s = utf8(raw);
    if (!utf8.hasError())
        return s;
    return FromGbk(raw);
}

// The safe relative name of an entry (empty for the archive's own root, "./");
// false when the entry refuses the archive, a folder's entry as much as a file's.
bool safeName(const QString& raw, QString* name, bool* dir)
{
    // Backslashes become slashes so names written with either kind are checked alike. Absolute
    // names, NUL and a drive-letter prefix are refused, as is any ".." part. Empty and "." parts
    // are dropped, so "a//./b" becomes "a/b" and "./" becomes "" with dir set.
    QString n = raw;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QChar(0)) ||
        QRegularExpression(QStringLiteral("^[A-Za-z]:")).match(n).hasMatch())
        return false;
    *dir = n.endsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& p : n.split(QLatin1Char('/'))) {
        if (p == QLatin1String(".."))
            return false;
        if (!p.isEmpty() && p != QLatin1String("."))
            parts << p;
    }
    *name = parts.join(QLatin1Char('/'));
    return true;
}
} // namespace

// Two passes: first every entry's name, type, declared size, the total, the packing ratio and the
// free disk are checked before anything is created, so a refusal in this pass writes nothing. Then
// the entries are written, counting the actual bytes against the declared sizes and the total and
// checking the disk as they go.
TUnzipResult Unzip(const QString& archive, const QString& folder, const TUnzipLimits& limits,
                   const TUnzipProgress& progress)
{
    QFile in;
    if (!OpenPickedFile(in, archive))
        return TUnzipResult::Broken;
    // No archive holding what a file of its kind can hold is bigger than this: told before it is read.
    const qint64 archiveBytes = in.size();
    if (archiveBytes > MaxArchiveBytes(limits)) {
        DebugOut(QStringLiteral("%1: %2 bytes, at most %3").arg(archive).arg(archiveBytes).arg(MaxArchiveBytes(limits)));
        return TUnzipResult::TooBig;
    }
    // The archive read is the one just looked at: libzip takes its own handle of it.
    const int fd = ::fcntl(in.handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return TUnzipResult::Broken;
    int err = 0;
    zip_t* za = zip_fdopen(fd, 0, &err);
    if (!za) {
        ::close(fd);
        return TUnzipResult::Broken;
    }
    in.close();
    // zip_discard closes the archive on every return without writing anything back to it.
    struct TClose {
        zip_t* za;
        ~TClose() { zip_discard(za); }
    } closer{za};
    std::vector<TZipEntry> list;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    if (n < 0)
        return TUnzipResult::Broken;
    // The entry count is checked before any entry is looked at.
    if (n > limits.entries)
        return TUnzipResult::TooBig;
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw)
            return TUnzipResult::Broken;
        TZipEntry e;
        e.index = zip_uint64_t(i);
        if (!safeName(decodeName(QByteArray(raw)), &e.name, &e.dir))
            return TUnzipResult::Broken;
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        // A Unix mode sits in the upper 16 bits: a folder type marks a folder even without a
        // trailing slash, type 0 (none recorded) counts as a file, and any other type refuses the
        // archive.
        if (zip_file_get_external_attributes(za, e.index, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attr >> 16);
            const mode_t type = mode & S_IFMT;
            if (type == S_IFDIR)
                e.dir = true;
            else if (type != 0 && type != S_IFREG)
                return TUnzipResult::Broken; // links, devices, pipes
        }
        // An entry that names only the root must be a folder.
        if (e.name.isEmpty() && !e.dir)
            return TUnzipResult::Broken;
        if (!e.dir) {
            e.limit = QFileInfo(e.name).fileName().compare(ManifestFileName, Qt::CaseInsensitive) == 0
                          ? limits.manifestBytes
                          : limits.entryBytes;
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(za, e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                return TUnzipResult::Broken;
            // The running total grows only when the entry passes its own limit; both checks use
            // declared sizes.
            if (st.size > zip_uint64_t(e.limit) || (declared += qint64(st.size)) > limits.totalBytes)
                return TUnzipResult::TooBig;
            e.size = qint64(st.size);
        }
        if (!e.name.isEmpty())
            list.push_back(e);
    }
    // With a ratio of 100 and a 10240-byte archive, at most 1,024,000 + 1,048,576 bytes may be
    // declared. A ratio of 0 turns this check off.
    if (limits.packedRatio > 0 && declared > qint64(limits.packedRatio) * archiveBytes + (1LL << 20)) {
        DebugOut(QStringLiteral("%1: %2 bytes in %3").arg(archive).arg(declared).arg(archiveBytes));
        return TUnzipResult::TooBig;
    }
    QString root = folder;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    if (!LeavesFree(FreeDiskBytes(root), declared, limits.keepFree)) {
        DebugOut(QStringLiteral("%1: %2 bytes free, %3 declared").arg(root).arg(FreeDiskBytes(root)).arg(declared));
        return TUnzipResult::NoSpace;
    }
    if (!MakeFolders(root))
        return TUnzipResult::Broken;
    if (progress)
        progress(0, declared);
    // An absolute, cleaned root with a trailing slash, so the prefix test below cannot match a
    // sibling such as "Temp2".
    const QString rootClean = QDir::cleanPath(QFileInfo(root).absoluteFilePath()) + QLatin1Char('/');
    qint64 written = 0;
    qint64 nextSpaceCheck = kDiskSpaceCheckStep;
    for (const TZipEntry& e : list) {
        // safeName already barred "..": the prefix test after cleanPath is a second guard.
        const QString path = QDir::cleanPath(rootClean + e.name);
        if (!path.startsWith(rootClean))
            return TUnzipResult::Broken;
        // Nothing already there may carry the write elsewhere.
        QString step = rootClean;
        // Every prefix, down to the entry's own name, is checked, so a link that was already there
        // cannot redirect the write.
        for (const QString& part : e.name.split(QLatin1Char('/'))) {
            step += part;
            if (QFileInfo(step).isSymLink())
                return TUnzipResult::Broken;
            step += QLatin1Char('/');
        }
        if (e.dir) {
            if (!MakeFolders(path))
                return TUnzipResult::Broken;
            continue;
        }
        if (!MakeFolders(QFileInfo(path).absolutePath()))
            return TUnzipResult::Broken;
        // TFileClose closes the entry on every return from the loop below.
        zip_file_t* zf = zip_fopen_index(za, e.index, 0);
        if (!zf)
            return TUnzipResult::Broken;
        struct TFileClose {
            zip_file_t* zf;
            ~TFileClose() { zip_fclose(zf); }
        } fileCloser{zf};
        // The file is finished only by Commit() after all its data is written.
        TFileWriter out(path);
        if (!out.Open())
            return TUnzipResult::Broken;
        char buf[65536];
        qint64 entryWritten = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(zf, buf, sizeof buf);
            if (got < 0)
                return TUnzipResult::Broken;
            if (got == 0)
                break;
            // An entry whose data runs past what it declared stops here.
            entryWritten += got;
            written += got;
            // written is also held to totalBytes, whatever the declared sizes said.
            if (entryWritten > e.size || written > limits.totalBytes)
                return TUnzipResult::TooBig;
            // Every kDiskSpaceCheckStep bytes the disk holding this file must still keep keepFree
            // after the chunk just read, and progress is reported at the same pace; each finished
            // file reports once more.
            if (written >= nextSpaceCheck) {
                if (!LeavesFree(FreeDiskBytes(out.File().handle()), got, limits.keepFree))
                    return TUnzipResult::NoSpace;
                nextSpaceCheck = written + kDiskSpaceCheckStep;
                if (progress)
                    progress(written, declared);
            }
            if (out.File().write(buf, got) != got)
                return TUnzipResult::Broken;
        }
        if (!out.Commit())
            return TUnzipResult::Broken;
        if (progress)
            progress(written, declared);
    }
    return TUnzipResult::Ok;
}

bool UnzipFile(const QString& archive, const QString& folder, const TUnzipLimits& limits)
{
    return Unzip(archive, folder, limits) == TUnzipResult::Ok;
}

// ok stays false unless the unpack succeeds. The working folder is wiped first, so a failed unpack
// leaves it empty or partly filled. A package without a manifest still sets ok and returns no
// lines, which tells an empty package from a broken one.
QStringList UnpackMms(const QString& package, bool* ok)
{
    if (ok)
        *ok = false;
    if (package.isEmpty() || !QFileInfo(package).isFile())
        return {};
    DeleteDirTree(TempPath());
    if (!UnzipFile(package, TempPath()))
        return {};
    if (ok)
        *ok = true;
    const QString ini = FindFileNoCase(TempPath(), ManifestFileName);
    return ini.isEmpty() ? QStringList() : TMmsManifest::Load(ini).Lines();
}

// The test unpack goes to a temporary folder that QTemporaryDir removes, so the working folder is
// untouched.
bool PackageExtracts(const QString& package)
{
    if (package.isEmpty() || !QFileInfo(package).isFile())
        return false;
    QTemporaryDir scratch;
    return scratch.isValid() && UnzipFile(package, scratch.path() + QLatin1Char('/'));
}

QString StashPath() { return AppPath() + QStringLiteral("TempStash/"); }

namespace {
QString noSlash(QString p)
{
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}
} // namespace

// Moves the working folder to TempStash/<n>, counting up past names already there. With no working
// folder nothing moves, and Restore then only deletes what appeared meanwhile.
TWorkingFolderStash::TWorkingFolderStash()
{
    static int counter = 0;
    const QString temp = noSlash(TempPath());
    had_ = QFileInfo(temp).isDir();
    if (!had_)
        return;
    MakeFolders(StashPath());
    do
        stash_ = StashPath() + QString::number(++counter);
    while (QFileInfo::exists(stash_));
    // If the move fails, done_ makes Restore and Drop do nothing, so the working folder stays as
    // it is.
    if (!QDir().rename(temp, stash_)) {
        // Not movable: nothing is stashed, and nothing may be thrown away later.
        stash_.clear();
        done_ = true;
    }
}

// Restores unless Restore or Drop already ran.
TWorkingFolderStash::~TWorkingFolderStash() { Restore(); }

// Only the first call acts: the current working folder is deleted and the stashed one renamed
// back. When no working folder existed before, none exists afterwards.
void TWorkingFolderStash::Restore()
{
    if (done_)
        return;
    done_ = true;
    const QString temp = noSlash(TempPath());
    DeleteDirTree(temp);
    if (had_ && !QDir().rename(stash_, temp))
        DebugOut(QStringLiteral("restore working folder failed: ") + stash_);
}

// Keeps the current working folder and deletes the stashed one.
void TWorkingFolderStash::Drop()
{
    if (done_)
        return;
    done_ = true;
    if (had_)
        DeleteDirTree(stash_);
}

// --- UTF-8 files ---------------------------------------------------------------------

bool SaveUtf8File(const QString& text, const QString& path)
{
    // Writes a UTF-8 byte-order mark first; SingleResourceSmilBytes counts these 3 bytes.
    return WriteFileWhole(path, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

// The mark is stripped if present; an unreadable file gives an empty string.
QString LoadUtf8File(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return QString::fromUtf8(data);
}

// ".smil" anywhere in the name, in any case; because ListFiles is sorted, the last match in name
// order wins.
QString FindSmilFile(const QString& folder)
{
    QString found;
    for (const QString& f : ListFiles(folder))
        if (QFileInfo(f).fileName().contains(QLatin1String(".smil"), Qt::CaseInsensitive))
            found = f;
    return found;
}

// --- depot ------------------------------------------------------------------------

bool UpgradeMmsTemplate(const QString& package)
{
    // Unpacks into the working folder, wiping it, rewrites each exact "<par dur=\"5s\">" in the
    // SMIL to the millisecond form, and zips every file of the working folder back over the
    // package. Any failed step returns false and leaves the package alone.
    DebugOut(package);
    bool unpacked = false;
    UnpackMms(package, &unpacked);
    if (!unpacked)
        return false;
    const QString smil = FindSmilFile(TempPath());
    if (smil.isEmpty())
        return false;
    QByteArray bytes;
    {
        QFile f(smil);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
    }
    bytes.replace(QByteArray("<par dur=\"5s\">"), QByteArray("<par dur=\"5000ms\">"));
    if (!WriteFileWhole(smil, bytes))
        return false;
    if (!ZipFiles(package, ListFiles(TempPath())))
        return false;
    DebugOut(package + QStringLiteral(" 压缩成功！"));
    return true;
}

// Runs only while MmsDepotVer is 0 and sets it to 1 at the end, even when single templates fail.
// Only .TMS files directly inside each group folder are upgraded, one progress step per group, and
// the working folder is removed afterwards.
void UpgradeMmsTemplates(const TUpgradeProgress& progress)
{
    TIniFile& ini = IniFile();
    if (ini.ReadInteger(QStringLiteral("MmsDepot"), QStringLiteral("MmsDepotVer"), 0) != 0)
        return;
    TBusyCursor busy;
    const QStringList groups = ListSubDirs(MmsDepotPath());
    if (progress.Begin)
        progress.Begin(QStringLiteral("升级彩信模版"), QStringLiteral("正在升级彩信模版，请稍后..."), int(groups.size()));
    for (int g = 0; g < groups.size(); ++g) {
        if (progress.Step)
            progress.Step(g + 1);
        for (const QString& f : ListFiles(MmsDepotPath() + groups[g]))
            if (QFileInfo(f).suffix().compare(QLatin1String("TMS"), Qt::CaseInsensitive) == 0)
                UpgradeMmsTemplate(f);
    }
    DeleteDirTree(TempPath());
    if (progress.End)
        progress.End();
    ini.WriteInteger(QStringLiteral("MmsDepot"), QStringLiteral("MmsDepotVer"), 1);
}

TFrameWalker::TFrameWalker(TMmsManifest manifest, QString folder) : m_(std::move(manifest)), folder_(std::move(folder))
{
}

QString ReadFrameText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // A package's texts are GBK; short GBK texts often pass as UTF-8, so only a
    // byte-order mark says otherwise.
    const QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    return FromGbk(data);
}

// An empty manifest stops the walk. A frame with no keys at all, FrameTime included, ends a cycle:
// the walk restarts at frame 0 after 10 ms. A missing or non-positive FrameTime keeps the previous
// frame's interval. After frame MaxFrames-1 it wraps to 0.
TPreviewFrame TFrameWalker::Next()
{
    TPreviewFrame out;
    if (m_.IsEmpty()) {
        out.Stop = true;
        return out;
    }
    const QString n = QString::number(frame_);
    const QString img = m_.Value(QStringLiteral("Img") + n);
    const QString txt = m_.Value(QStringLiteral("Txt") + n);
    const QString radio = m_.Value(QStringLiteral("Radio") + n);
    const QString time = m_.Value(QStringLiteral("FrameTime") + n);
    if (img.isEmpty() && txt.isEmpty() && radio.isEmpty() && time.isEmpty()) {
        frame_ = 0;
        out.IntervalMs = 10;
        out.Restart = true;
        return out;
    }
    out.Picture = ManifestFile(folder_, img);
    // A picture counts as a GIF when ".GIF" appears anywhere in its path.
    out.Gif = out.Picture.toUpper().contains(QLatin1String(".GIF"));
    const QString textFile = ManifestFile(folder_, txt);
    if (!textFile.isEmpty())
        out.Text = ReadFrameText(textFile);
    bool ok = false;
    const int secs = time.toInt(&ok);
    if (ok && secs > 0)
        interval_ = secs * 1000;
    out.IntervalMs = interval_;
    frame_ = frame_ >= MaxFrames - 1 ? 0 : frame_ + 1;
    return out;
}

// --- what a package shows ---------------------------------------------------------

bool PictureDecodes(const QString& path)
{
    QFile f;
    if (!OpenPickedFile(f, path))
        return false;
    // The bytes decide: a text named ".jpg" is no picture, a picture of any name is one.
    QImageReader reader(&f);
    reader.setDecideFormatFromContent(true);
    // A few bytes may declare a picture of gigapixels: no MMS picture needs more.
    reader.setAllocationLimit(kPictureDecodeLimitMb);
    return !reader.read().isNull();
}

// Text of only blanks counts as empty.
bool TextHasContent(const QString& text) { return !text.trimmed().isEmpty(); }

// Frames are shown to the user counting from 1.
QString FramePictureRefusal(int frame, const QString& name)
{
    return OpenPictureFailedText + QStringLiteral("第%1帧的图片“%2”不是可以显示的图片，请重新选择或编辑彩信！")
                                       .arg(frame + 1)
                                       .arg(name);
}

QString FrameTextRefusal(int frame, const QString& name)
{
    return QStringLiteral("第%1帧的文字“%2”没有内容，请重新选择或编辑彩信！").arg(frame + 1).arg(name);
}

namespace {
// Without a manifest file the manifest is empty, so callers see no frames.
TMmsManifest folderManifest(const QString& folder)
{
    const QString ini = FindFileNoCase(folder, ManifestFileName);
    return ini.isEmpty() ? TMmsManifest() : TMmsManifest::Load(ini);
}
} // namespace

// Frames are checked in order and the first undecodable picture or blank text refuses at once. A
// value naming a missing file is passed over, and a sound counts only when its file is non-empty.
// If nothing shows, NothingShownText is returned.
QString PackageShowRefusal(const QString& folder)
{
    const TMmsManifest m = folderManifest(folder);
    bool shows = false;
    for (int n = 0; n < MaxFrames; ++n) {
        const QString num = QString::number(n);
        const QString picture = ManifestFile(folder, m.Value(QStringLiteral("Img") + num));
        if (!picture.isEmpty()) {
            if (!PictureDecodes(picture))
                return FramePictureRefusal(n, QFileInfo(picture).fileName());
            shows = true;
        }
        const QString text = ManifestFile(folder, m.Value(QStringLiteral("Txt") + num));
        if (!text.isEmpty()) {
            if (!TextHasContent(ReadFrameText(text)))
                return FrameTextRefusal(n, QFileInfo(text).fileName());
            shows = true;
        }
        if (FileSizeOf(ManifestFile(folder, m.Value(QStringLiteral("Radio") + num))) > 0)
            shows = true;
    }
    return shows ? QString() : NothingShownText;
}

// The SMIL named by SmilPath comes first, then any SMIL file found in the folder. ManifestFile
// returns the name as it is on disk, so the exact-name match below finds each file. The list
// follows the folder's name order, and files no key names, the manifest among them, are left out.
QStringList PackageUploadFiles(const QString& folder, QString* smil)
{
    const TMmsManifest m = folderManifest(folder);
    QString document = ManifestFile(folder, m.Value(QStringLiteral("SmilPath")));
    if (document.isEmpty())
        document = FindSmilFile(folder);
    QSet<QString> named;
    if (!document.isEmpty())
        named.insert(QFileInfo(document).fileName());
    for (int n = 0; n < MaxFrames; ++n)
        for (const QString& k : {QStringLiteral("Img"), QStringLiteral("Txt"), QStringLiteral("Radio")}) {
            const QString f = ManifestFile(folder, m.Value(k + QString::number(n)));
            if (!f.isEmpty())
                named.insert(QFileInfo(f).fileName());
        }
    QStringList out;
    for (const QString& f : ListFiles(folder))
        if (named.contains(QFileInfo(f).fileName()))
            out << f;
    if (smil)
        *smil = document;
    return out;
}

qint64 SingleResourceSmilBytes(const QString& fileName)
{
    return 3 + TSmilWriter::BuildSingleResource(fileName).toUtf8().size();
}

// One KB is added to the whole KBs: 0 bytes gives 1, 1023 gives 1, 1024 gives 2.
int PackageSizeKb(qint64 bytes) { return int(bytes / 1024) + 1; }

// Writes only the SMIL and the manifest into the working folder; the resource file itself is not
// copied here. FrameTime0 of 5 matches the 5000 ms par, and an empty title leaves MmsName out.
bool BuildSingleResourceMms(const QString& resourcePath, const QString& title)
{
    if (resourcePath.isEmpty())
        return false;
    const QString name = QFileInfo(resourcePath).fileName();
    if (!SaveUtf8File(TSmilWriter::BuildSingleResource(name), TempPath() + NewSmilName()))
        return false;
    TMmsManifest m;
    const QString key = TSmilWriter::SingleResourceKey(name);
    if (!key.isEmpty())
        m.SetValue(key, name);
    m.SetValue(QStringLiteral("FrameTime0"), QStringLiteral("5"));
    m.SetValue(QStringLiteral("MmsName"), title.trimmed());
    return m.Save(TempPath() + ManifestFileName);
}

QString DepotUnpackingText(qint64 written, qint64 total)
{
    // MiB with one decimal.
    const auto mb = [](qint64 n) { return QString::number(double(n) / double(1 << 20), 'f', 1); };
    return QStringLiteral("正在更新彩信仓库，请稍候……（已解压%1MB，共%2MB）").arg(mb(written), mb(total));
}

// No archive means nothing to do. It is unpacked to MmsDepot.new, the current depot is renamed to
// .old, and the new one takes its place. If that rename fails, .old is renamed back. Only after a
// full swap are .old and the archive deleted, so a failed attempt keeps the archive for the next
// start.
bool ReplaceDepotFromArchive(QString* why)
{
    const QString archive = AppPath() + QStringLiteral("MmsDepot.zip");
    if (!QFileInfo(archive).isFile())
        return true;
    auto refuse = [why](const QString& text) {
        DebugOut(text);
        if (why)
            *why = text;
        return false;
    };
    QString depot = MmsDepotPath();
    // Drops the trailing slash so the renames below name the folder itself.
    depot.chop(1);
    const QString fresh = depot + QStringLiteral(".new");
    const QString old = depot + QStringLiteral(".old");
    DeleteDirTree(fresh);
    // No window is up yet: a long unpack says so in a notice that paints.
    TStartWait notice;
    // The notice is shown only for archives declaring at least kLongUnpackBytes.
    const TUnzipResult r = Unzip(archive, fresh, kDepotLimits, [&notice](qint64 written, qint64 total) {
        if (total >= kLongUnpackBytes)
            notice.Waiting(DepotUnpackingText(written, total));
    });
    if (r != TUnzipResult::Ok) {
        DeleteDirTree(fresh);
        return refuse(r == TUnzipResult::TooBig    ? DepotArchiveTooBigText
                      : r == TUnzipResult::NoSpace ? DepotArchiveNoSpaceText
                                                   : DepotArchiveBrokenText);
    }
    DeleteDirTree(old);
    // A dangling link at the depot's name also counts, so it is moved aside instead of blocking
    // the rename.
    const bool hadDepot = QFileInfo(depot).exists() || QFileInfo(depot).isSymLink();
    if (hadDepot && !QDir().rename(depot, old)) {
        DeleteDirTree(fresh);
        return refuse(DepotArchiveBrokenText);
    }
    if (!QDir().rename(fresh, depot)) {
        if (hadDepot)
            QDir().rename(old, depot);
        DeleteDirTree(fresh);
        return refuse(DepotArchiveBrokenText);
    }
    DeleteDirTree(old);
    QFile::remove(archive);
    return true;
}

} // namespace Zimbrel
