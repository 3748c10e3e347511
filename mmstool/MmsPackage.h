// The MMS package: the working folder Temp, its manifest Config.ini, the SMIL
// document, the ".Tms" zip file, the size rule and the one-time depot upgrade.
#pragma once

#include "platform/DiskSpace.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace Zimbrel {

inline const QString NewMmsName = QStringLiteral("新建彩信-未命名");
inline const QString ManifestFileName = QStringLiteral("Config.ini");
inline constexpr int MaxFrames = 10;

// The manifest: GBK lines "key=value" separated by CR LF, no section. Keys are
// compared without regard to case; a key is present only while it has a value.
class TMmsManifest {
public:
    TMmsManifest() = default;
    explicit TMmsManifest(QStringList lines) : lines_(std::move(lines)) {}
    // An empty manifest when the file is missing or unreadable.
    static TMmsManifest Load(const QString& path);
    bool Save(const QString& path) const;
    QByteArray Bytes() const;

    QString Value(const QString& key) const;
    // An empty value removes the key's line; a new key is appended.
    void SetValue(const QString& key, const QString& value);
    const QStringList& Lines() const { return lines_; }
    bool IsEmpty() const { return lines_.isEmpty(); }

private:
    int find(const QString& key) const;
    QStringList lines_;
};

// True for a bare file name (no folder part, no "..", no drive).
bool IsPlainFileName(const QString& name);
// The file a manifest value names inside folder, found without regard to case;
// empty when the value is not a plain name or no such file is there.
QString ManifestFile(const QString& folder, const QString& value);

// Writes the SMIL document of a package, line by line as the phones expect it.
class TSmilWriter {
public:
    // One par group per frame 0..9 that has a picture, a text or a sound.
    static QString Build(const TMmsManifest& manifest);
    // A package made from one file (picture, text, sound or video).
    static QString BuildSingleResource(const QString& fileName);
    // The manifest key of a single resource ("Img0", "Txt0", "Radio0"), or empty.
    static QString SingleResourceKey(const QString& fileName);
};

// The resources the send page makes a package of: a text, or a picture. The
// package shows a text only from a ".txt" file and a picture only from a
// ".jpg" or ".gif" one; anything else would go out as an empty slide.
enum class TResourceKind { Text, Picture };
// Empty when the file is of the kind; else the user's message.
QString SingleResourceRefusal(TResourceKind kind, const QString& fileName);

// "yyyymmddhhmmsszzz" of the moment, and the SMIL name made of it.
QString TimeStampName(const QDateTime& at = QDateTime::currentDateTime());
QString NewSmilName(const QDateTime& at = QDateTime::currentDateTime());
// Frame n's media name: n+1 and the extension (".jpg").
QString MediaFileName(int frame, const QString& extension);

// KB of the folder's files whose names hold neither ".INI" nor ".WAV", plus 1.
int GetMmsSize(const QString& folder);
// The size rule on bytes: whole KB, plus 1.
int PackageSizeKb(qint64 bytes);
// Bytes of the SMIL document a package of one resource of that name gets.
qint64 SingleResourceSmilBytes(const QString& fileName);
int GetMmsSize();

// A zip of the files (deflate level 9, bare names). The archive is written
// beside its target and renamed over it only when complete.
bool ZipFiles(const QString& archive, const QStringList& files);

// What an archive may hold when it is unpacked.
struct TUnzipLimits {
    int entries;
    qint64 entryBytes;     // one extracted file
    qint64 totalBytes;     // all of them
    qint64 manifestBytes;  // a "Config.ini" entry
    // When > 0: all files together at most this many times the archive's own size
    // (and a megabyte). An archive of packages, already deflated, shrinks no further.
    int packedRatio = 0;
    // Free space the unpack leaves on the disk (the downloads' reserve).
    qint64 keepFree = kDiskReserveBytes;
};
// The largest archive file that can hold no more than the limits: the files,
// deflate's few bytes over what it cannot shrink, two headers with the name and
// small extra fields an entry, and the end record with its comment.
constexpr qint64 MaxArchiveBytes(const TUnzipLimits& l)
{
    return l.totalBytes + l.totalBytes / 512 + qint64(l.entries) * 4096 + 65536 + 22;
}
// A package: ten frames of a picture, a text and a sound each, the sounds'
// recordings, its manifest and its SMIL document, each far below these.
inline constexpr TUnzipLimits kPackageLimits{64, 8LL << 20, 32LL << 20, 64LL << 10};
// The largest file a package can be.
inline constexpr qint64 kPackageFileBytes = MaxArchiveBytes(kPackageLimits);
// The depot archive: groups of packages, each a file of at most a package's size.
inline constexpr TUnzipLimits kDepotLimits{8192, kPackageFileBytes, 512LL << 20, 64LL << 10, 4};
// An unpack of this many bytes or more says on screen that it runs.
inline constexpr qint64 kLongUnpackBytes = 4LL << 20;

enum class TUnzipResult { Ok, Broken, TooBig, NoSpace };
// After each piece written: bytes written so far, and all the archive declares.
using TUnzipProgress = std::function<void(qint64 written, qint64 total)>;
// Extracts every entry into the folder (created when missing). An archive with
// an absolute name, a ".." step (a folder's too) or a link, a file bigger than
// such an archive can be, or contents beyond the limits by what it declares, or
// more than the disk can take leaving its reserve, is refused whole before
// anything is written; one whose data runs past them is refused where it does.
// Files get plain permissions. Names that are not UTF-8 are GBK.
TUnzipResult Unzip(const QString& archive, const QString& folder, const TUnzipLimits& limits,
                   const TUnzipProgress& progress = {});
bool UnzipFile(const QString& archive, const QString& folder, const TUnzipLimits& limits = kPackageLimits);
// Empties Temp, extracts the package into it and returns its manifest lines;
// empty when the path is empty, the file is missing or does not extract. ok
// (when given) tells whether the package extracted.
QStringList UnpackMms(const QString& package, bool* ok = nullptr);
// Whether the file is a package that extracts, tried aside (Temp stays as it is).
bool PackageExtracts(const QString& package);
inline const QString OpenMmsFailedText = QStringLiteral("打开彩信出错！");

// Keeps the working folder aside while another package passes through Temp
// (an editor, a preview, a failed load) and puts it back when destroyed,
// unless Drop() let it go. Stashes lie in StashPath(), removed at start and exit.
class TWorkingFolderStash {
public:
    TWorkingFolderStash();
    ~TWorkingFolderStash();
    TWorkingFolderStash(const TWorkingFolderStash&) = delete;
    TWorkingFolderStash& operator=(const TWorkingFolderStash&) = delete;
    // Temp as it was when the stash was made.
    void Restore();
    // What Temp holds now stays; the stash goes.
    void Drop();

private:
    QString stash_;
    bool had_ = false;
    bool done_ = false;
};
QString StashPath();

// UTF-8 with the byte-order mark.
bool SaveUtf8File(const QString& text, const QString& path);
// The text of a UTF-8 file; a leading byte-order mark is dropped.
QString LoadUtf8File(const QString& path);
// The last file of the folder, in name order, whose name holds ".smil" (any case).
QString FindSmilFile(const QString& folder);

// The one-time rewrite of the depot's packages ("5s" durations become
// "5000ms"), run while Default.Dll's MmsDepotVer is 0; then it is 1.
struct TUpgradeProgress {
    std::function<void(const QString& caption, const QString& label, int max)> Begin;
    std::function<void(int position)> Step;
    std::function<void()> End;
};
void UpgradeMmsTemplates(const TUpgradeProgress& progress = {});
// Rewrites one package; false (and the package untouched) when it does not
// unpack, has no SMIL document or cannot be zipped again.
bool UpgradeMmsTemplate(const QString& package);

// One step of the running preview: what the frame shows and how long.
struct TPreviewFrame {
    bool Stop = false;    // nothing to play
    QString Picture;      // path, empty for none
    bool Gif = false;     // played as an animation
    QString Text;
    int IntervalMs = 10;  // until the next step
    bool Restart = false; // an empty frame: the show starts again, nothing changes
};
// Walks the frames of a manifest over the media of a folder, 0 to 9 and again.
class TFrameWalker {
public:
    TFrameWalker() = default;
    TFrameWalker(TMmsManifest manifest, QString folder);
    TPreviewFrame Next();
    int Frame() const { return frame_; }

private:
    TMmsManifest m_;
    QString folder_;
    int frame_ = 0;
    int interval_ = 10;
};
// Text of a frame's text file: GBK, or UTF-8 after a byte-order mark.
QString ReadFrameText(const QString& path);

// What a package shows, checked before it is saved, uploaded or billed: every
// picture the manifest names must decode (its bytes decide, not its name), every
// text it names must hold more than blanks, and something must be shown. A named
// file the folder lacks is an empty frame part. Empty when it may go; else the
// user's message.
QString PackageShowRefusal(const QString& folder);
inline const QString OpenPictureFailedText = QStringLiteral("打开图片出错！");
inline const QString NothingShownText = QStringLiteral("彩信中没有可以发送的图片、文字或声音，请重新选择或编辑彩信！");
// "打开图片出错！第1帧的图片“1.jpg”不是可以显示的图片，…", "第1帧的文字“1.txt”没有内容，…"
QString FramePictureRefusal(int frame, const QString& name);
QString FrameTextRefusal(int frame, const QString& name);
// The check's rules for one file: a picture that decodes, a text not blank.
bool PictureDecodes(const QString& path);
bool TextHasContent(const QString& text);
inline constexpr int kPictureDecodeLimitMb = 64;
// What an upload of the package takes: its SMIL document (SmilPath, else the
// last ".smil" by name; *smil gets it) and the files its manifest names, in name
// order. Nothing else the folder holds leaves it.
QStringList PackageUploadFiles(const QString& folder, QString* smil);

// A package of one file already in the working folder: its SMIL document and
// manifest (the file's key, FrameTime0 5 and the title when given).
bool BuildSingleResourceMms(const QString& resourcePath, const QString& title);

// MmsDepot.zip in the program folder replaces the depot: unpacked beside it and
// swapped in only when complete; then the archive is deleted. An archive that is
// damaged, bigger than a depot of packages can be or more than the disk can take
// leaves depot and archive as they were and returns false, why (may be null)
// saying which. An unpack of kLongUnpackBytes or more shows a notice meanwhile.
bool ReplaceDepotFromArchive(QString* why = nullptr);
inline const QString DepotArchiveBrokenText =
    QStringLiteral("彩信仓库更新包MmsDepot.zip已损坏，彩信仓库保持不变。");
inline const QString DepotArchiveTooBigText =
    QStringLiteral("彩信仓库更新包MmsDepot.zip超出彩信仓库可有的大小，不是彩信仓库，未解压，彩信仓库保持不变。");
inline const QString DepotArchiveNoSpaceText =
    QStringLiteral("磁盘可用空间不足，彩信仓库更新包MmsDepot.zip未解压，彩信仓库保持不变。");
// "正在更新彩信仓库，请稍候……（已解压1.0MB，共8.0MB）"
QString DepotUnpackingText(qint64 written, qint64 total);

} // namespace Zimbrel
