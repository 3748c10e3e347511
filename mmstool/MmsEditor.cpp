/*
 * Keeps the MMS being edited as a manifest of per-frame keys (ImgN, TxtN, RadioN, FrameTimeN) plus
 * media files in a working folder, and packs both into a .Tms archive. Most setters check the
 * source first. They then write the new file aside or copy it in, remove the frame's old file, and
 * record the new name, so the folder and the manifest stay in step. Text is stored as GBK and
 * refused, with the place of the first bad character, when it does not round-trip. Save writes the
 * SMIL document and the manifest, checks content and size, and zips every file in the folder.
 */
#include "mmstool/MmsEditor.h"

#include "mmstool/MmsFiles.h"
#include "mmstool/MmsState.h"
#include "platform/Gbk.h"
#include "platform/FileModes.h"
#include "platform/PickedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStringDecoder>

namespace Zimbrel {

namespace {
const QString kImg = QStringLiteral("Img");
const QString kTxt = QStringLiteral("Txt");
const QString kRadio = QStringLiteral("Radio");
const QString kFrameTime = QStringLiteral("FrameTime");

// A manifest key is the kind plus the zero-based frame number: key(kImg, 2) gives "Img2".
QString key(const QString& k, int n) { return k + QString::number(n); }

// Returns the suffix with its dot, or empty when there is none: "a/b.JPG" gives ".JPG", "readme"
// gives "".
QString dotSuffix(const QString& path)
{
    const QString s = QFileInfo(path).suffix();
    return s.isEmpty() ? QString() : QLatin1Char('.') + s;
}

TRefusal refuse(const QString& text, int type = mtInformation) { return TRefusal{text, type}; }

// The finished file part takes the name, replacing every file of that name in any case.
bool install(const QString& folder, const QString& part, const QString& name)
{
    // The lookup runs again after each removal, so every case variant, such as 1.JPG and 1.jpg, is
    // gone before the rename.
    for (QString p = FindFileNoCase(folder, name); !p.isEmpty(); p = FindFileNoCase(folder, name))
        if (!QFile::remove(p))
            return false;
    if (QFile::rename(part, folder + name))
        return true;
    // A failed rename removes the part file, so no .new file stays in the folder.
    QFile::remove(part);
    return false;
}
} // namespace

bool TextToGbk(const QString& text, QByteArray* gbk)
{
    *gbk = ToGbk(text);
    // gbk is always filled; the result is true only when decoding those bytes gives back exactly
    // the same text.
    return FromGbk(*gbk) == text;
}

QString DecodeMmsText(const QByteArray& data)
{
    // Data starting with these three bytes is decoded as UTF-8, with the three bytes left out.
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString s = utf8(data);
    // Bytes that are not valid UTF-8 go to the local code page decoder, with no further check.
    if (utf8.hasError())
        return FromLocalCodePage(data);
    // Chinese in UTF-8 takes three bytes a character; a text of two-byte
    // characters only is far likelier GBK that happens to pass as UTF-8.
    bool twoByte = false;
    for (const QChar c : s) {
        // A character at U+0800 or above needs a sequence of at least three bytes, so one such
        // character (for example 中, U+4E2D) settles the reading as UTF-8.
        if (c.unicode() >= 0x800)
            return s;
        if (c.unicode() >= 0x80)
            twoByte = true;
    }
    // Plain ASCII decodes the same either way and is returned as it is.
    if (!twoByte)
        return s;
    QStringDecoder local(kLocalTextCodec);
    const QString g = local(data);
    // The local codec's reading is used only when it too decodes the bytes without error.
    return local.hasError() ? s : g;
}

bool FindNonGbk(const QString& text, char32_t* ch, int* line, int* column)
{
    // Lines and columns count from 1; c is raised before the check, so the first character of a
    // line is column 1.
    int l = 1, c = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested and counted as one character, so an emoji takes one column,
        // not two.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString one = text.mid(i, pair ? 2 : 1);
        ++c;
        if (FromGbk(ToGbk(one)) != one) {
            *ch = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(text[i].unicode());
            *line = l;
            *column = c;
            return true;
        }
        if (pair)
            ++i;
        if (text[i] == QLatin1Char('\n')) {
            ++l;
            c = 0;
        }
    }
    return false;
}

namespace {
// "“¥”（U+00A5，第2行第3个字）": the character itself only where it can be seen.
QString nonGbkPlace(const QString& text, bool lines)
{
    char32_t ch = 0;
    int line = 0, column = 0;
    if (!FindNonGbk(text, &ch, &line, &column))
        return QString();
    // Characters that are not printable, or are spaces, are named by their code only, since
    // quoting them would show nothing.
    const bool visible = QChar::isPrint(ch) && !QChar::isSpace(ch);
    // The code is padded to at least four hex digits: 0xA5 becomes U+00A5, while U+1F600 keeps its
    // five.
    const QString code =
        QStringLiteral("U+") + QString::number(uint(ch), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    // With lines false, as for titles, only the character's position is given.
    const QString where =
        lines ? QStringLiteral("第%1行第%2个字").arg(line).arg(column) : QStringLiteral("第%1个字").arg(column);
    return (visible ? QStringLiteral("“") + QString::fromUcs4(&ch, 1) + QStringLiteral("”") : QString()) +
           QStringLiteral("（") + code + QStringLiteral("，") + where + QStringLiteral("）");
}
} // namespace

QString GbkRefusedText(const QString& text)
{
    return QStringLiteral("文本中含有无法用GBK保存的字符") + nonGbkPlace(text, true) + QStringLiteral("，请修改后再选择！");
}

QString GbkTitleRefusedText(const QString& title)
{
    return QStringLiteral("彩信标题中含有无法用GBK保存的字符") + nonGbkPlace(title, false) +
           QStringLiteral("，请修改标题！");
}

TRefusal TitleRefusal(const QString& title)
{
    QByteArray gbk;
    // An empty TRefusal means the title is accepted; callers test the result as a bool.
    return TextToGbk(title, &gbk) ? TRefusal{} : refuse(GbkTitleRefusedText(title));
}

TRefusal ReadTextAsGbk(const QString& path, QString* text, QByteArray* gbk)
{
    QFile f;
    QString refusal;
    if (!OpenPickedFile(f, path, &refusal))
        return refuse(refusal);
    *text = DecodeMmsText(f.readAll());
    // The decoded text must survive the GBK round trip; gbk then holds the bytes to store.
    if (!TextToGbk(*text, gbk))
        return refuse(GbkRefusedText(*text));
    return {};
}

QString ResourceTooBigText(int mmsSizeKb)
{
    return QStringLiteral("您所选择的文件过大，请选择小于") + QString::number(mmsSizeKb) + QStringLiteral("K的文件！");
}

TRefusal FileNameRefusal(const QString& name)
{
    // The later checks look at the untrimmed name, so a tab or other control character at either
    // end is refused even though trimming would drop it.
    if (name.trimmed().isEmpty())
        return refuse(QStringLiteral("彩信名称不能为空，请输入彩信名称！"));
    bool control = false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            control = true;
    // Unlike the depot's group-name check, format characters (Unicode category Cf) are refused
    // here as well.
    if (control || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.trimmed() == QLatin1String("."))
        return refuse(QStringLiteral("彩信名称不能包含“/”、“\\”、“..”或控制字符，请重新输入！"));
    return {};
}

int AmrSeconds(const QString& path)
{
    // A file that cannot be read, or that lacks the header, gives 0 seconds.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = f.readAll();
    static const QByteArray magic("#!AMR\n");
    if (!data.startsWith(magic))
        return 0;
    // Bytes of speech after the header byte, per frame type.
    static const int sizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
    qint64 frames = 0;
    // Each frame takes its header byte plus the table's count for the type held in bits 3 to 6 of
    // that byte; a type with count 0 advances by the header byte alone.
    for (qsizetype i = magic.size(); i < data.size();) {
        const int type = (uchar(data[i]) >> 3) & 0x0F;
        i += 1 + sizes[type];
        ++frames;
    }
    // Integer division rounds down: 449 frames give 449*20/1000 = 8.
    return int(frames * 20 / 1000);
}

// --- model -----------------------------------------------------------------------

TMmsEditModel::TMmsEditModel() : folder_(TempPath()) {}

// The manifest lines are joined with CR LF.
QString TMmsEditModel::ManifestText() const { return m_.Lines().join(QStringLiteral("\r\n")); }

void TMmsEditModel::ensureFolder() const { MakeFolders(folder_); }

void TMmsEditModel::New()
{
    // Clears the manifest and empties the working folder before making it again, so no file from
    // an earlier message gets packed.
    m_ = TMmsManifest();
    DeleteDirTree(folder_);
    ensureFolder();
}

bool TMmsEditModel::Load(const QString& package)
{
    if (package.isEmpty() || !QFileInfo(package).isFile())
        return false;
    // The editor's work stays when the file turns out not to be a package.
    TWorkingFolderStash keep;
    bool ok = false;
    const QStringList lines = UnpackMms(package, &ok);
    if (!ok) {
        keep.Restore();
        return false;
    }
    // Only a successful unpack drops the stash; the manifest is then rebuilt from the unpacked
    // lines.
    keep.Drop();
    ensureFolder();
    m_ = TMmsManifest(lines);
    return true;
}

QString TMmsEditModel::Name() const { return m_.Value(QStringLiteral("MmsName")); }
void TMmsEditModel::SetName(const QString& name) { m_.SetValue(QStringLiteral("MmsName"), name.trimmed()); }
QString TMmsEditModel::FrameTime(int n) const { return m_.Value(key(kFrameTime, n)); }
void TMmsEditModel::SetFrameTime(int n, const QString& seconds) { m_.SetValue(key(kFrameTime, n), seconds); }

bool TMmsEditModel::HasContent() const
{
    // A frame time alone does not count as content; only an Img, Txt or Radio value in frames 0 to
    // MaxFrames-1 does.
    for (int n = 0; n < MaxFrames; ++n)
        for (const QString& k : {kImg, kTxt, kRadio})
            if (!m_.Value(key(k, n)).isEmpty())
                return true;
    return false;
}

QString TMmsEditModel::file(const QString& k, int n) const { return ManifestFile(folder_, m_.Value(key(k, n))); }
QString TMmsEditModel::PicturePath(int n) const { return file(kImg, n); }
QString TMmsEditModel::TextPath(int n) const { return file(kTxt, n); }
QString TMmsEditModel::SoundPath(int n) const { return file(kRadio, n); }
bool TMmsEditModel::IsGif(const QString& path) { return path.toUpper().contains(QLatin1String(".GIF")); }

QString TMmsEditModel::FrameText(int n) const
{
    const QString p = TextPath(n);
    return p.isEmpty() ? QString() : ReadFrameText(p);
}

bool TMmsEditModel::referencedElsewhere(const QString& name, const QString& k) const
{
    // Compares every other key against name, both without case; lines with no '=' or starting with
    // '=' are skipped. A file shared by two keys is therefore kept when one of them lets go of it.
    for (const QString& line : m_.Lines()) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).compare(k, Qt::CaseInsensitive) != 0 &&
            line.mid(eq + 1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The frame's file for the key is deleted (unless another key names it too)
// and the key removed.
void TMmsEditModel::removeMedia(const QString& k, int n)
{
    const QString name = m_.Value(key(k, n));
    const QString path = ManifestFile(folder_, name);
    if (!path.isEmpty() && !referencedElsewhere(name, key(k, n)))
        QFile::remove(path);
    m_.SetValue(key(k, n), QString());
}

void TMmsEditModel::DeleteFrameImages(int number)
{
    // Every case variant of number.jpg, .gif and .png is removed; a removal that fails stops that
    // extension's loop, because the lookup would find the same file again and loop forever.
    for (const char* ext : {"jpg", "gif", "png"}) {
        const QString name = QString::number(number) + QLatin1Char('.') + QLatin1String(ext);
        for (QString p = FindFileNoCase(folder_, name); !p.isEmpty(); p = FindFileNoCase(folder_, name)) {
            if (!QFile::remove(p))
                break;
            DebugOut(QStringLiteral("delete ") + QString::number(number) + QLatin1Char(' ') + QLatin1String(ext) +
                     QStringLiteral(" ok!"));
        }
    }
}

// The limit is one byte under MmsSize+1 kilobytes: with MmsSize 100 it is 101*1024-1 = 103423
// bytes.
qint64 TMmsEditModel::PictureMaxBytes() { return (qint64(MmsSize) + 1) * 1024 - 1; }

TRefusal TMmsEditModel::SetPicture(int n, const QString& source, const QString& frameTime)
{
    const QString ext = QFileInfo(source).suffix().toUpper();
    if (ext != QLatin1String("JPG") && ext != QLatin1String("PNG") && ext != QLatin1String("GIF"))
        return refuse(QStringLiteral("不支持的彩信图片格式！"));
    QFile in;
    QString refusal;
    if (!OpenPickedFile(in, source, &refusal))
        return refuse(refusal);
    const bool gif = ext == QLatin1String("GIF");
    // A GIF is kept as it is even when ImgStretch is set; any other picture is then redrawn at
    // ImgWidth x ImgHeight and saved as JPEG.
    const bool stretch = ImgStretch && !gif;
    // A picture the package keeps as it is can be no bigger than the MMS: told
    // before a photo of megabytes is decoded, not at saving.
    if (!stretch && in.size() > PictureMaxBytes())
        return refuse(QStringLiteral("图片大小请不要大于") + QString::number(MmsSize) + QStringLiteral("K！"));
    QImageReader reader(&in);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kPictureDecodeLimitMb);
    // One scaled anyway is decoded at its new size: a JPEG then reads only what it needs.
    if (stretch)
        reader.setScaledSize(QSize(qMax(1, ImgWidth), qMax(1, ImgHeight)));
    const QImage picture = reader.read();
    in.close();
    if (picture.isNull())
        return refuse(OpenPictureFailedText);
    ensureFolder();

    // The stored suffix is .jpg for a redrawn picture, .gif for a GIF, and the source's own
    // otherwise, so a kept PNG stays .png.
    const QString name = MediaFileName(n, stretch ? QStringLiteral(".jpg") : gif ? QStringLiteral(".gif") : dotSuffix(source));
    // Made aside first: the frame keeps its picture when this fails.
    const QString part = target(name) + QStringLiteral(".new");
    bool made = false;
    if (stretch) {
        // Sizes below 1 are raised to 1 so the canvas has pixels, and the white fill shows
        // wherever the picture is transparent.
        QImage canvas(qMax(1, ImgWidth), qMax(1, ImgHeight), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(canvas.rect(), picture);
        }
        TFileWriter out(part);
        if (out.Open()) {
            QImageWriter writer(&out.File(), "jpeg");
            writer.setQuality(90);
            // The part file is committed only when the JPEG was written; otherwise made stays
            // false and the part is removed below.
            made = writer.write(canvas) && out.Commit();
        }
    } else {
        // A kept picture is copied with the same byte cap that was checked before decoding.
        made = CopyFileOver(source, part, PictureMaxBytes(), nullptr);
    }
    if (!made) {
        QFile::remove(part);
        return refuse(OpenPictureFailedText);
    }
    // The old picture goes first, then any numbered image files for the one-based number n+1, so
    // nothing stale of this frame stays beside the new file.
    removeMedia(kImg, n);
    DeleteFrameImages(n + 1);
    if (!install(folder_, part, name))
        return refuse(OpenPictureFailedText);
    m_.SetValue(key(kImg, n), name);
    SetFrameTime(n, frameTime);
    return {};
}

void TMmsEditModel::DeletePicture(int n) { removeMedia(kImg, n); }

TRefusal TMmsEditModel::ReadTextFile(const QString& source, QString* text) const
{
    if (const QString r = PickedFileRefusal(source); !r.isEmpty())
        return refuse(r);
    // The size is checked before reading: with MmsSize 100, a file over 102400 bytes is refused.
    if (QFileInfo(source).size() > qint64(MmsSize) * 1024)
        return refuse(ResourceTooBigText(MmsSize));
    QByteArray gbk;
    if (TRefusal r = ReadTextAsGbk(source, text, &gbk))
        return r;
    // A frame's text shows something, or the package would show nothing there.
    if (!TextHasContent(*text))
        return refuse(ResourceTextEmptyText);
    return {};
}

TRefusal TMmsEditModel::PutTextFile(int n, const QString& source, const QString& text, const QString& frameTime)
{
    QByteArray gbk;
    if (!TextToGbk(text, &gbk))
        return refuse(GbkRefusedText(text));
    ensureFolder();
    // The name takes the source's suffix; typed text passes "typed.txt" and so is stored as .txt.
    const QString name = MediaFileName(n, dotSuffix(source));
    const QString part = target(name) + QStringLiteral(".new");
    if (!WriteFileWhole(part, gbk)) {
        QFile::remove(part);
        return refuse(QStringLiteral("无法写入文件：") + name);
    }
    removeMedia(kTxt, n);
    if (!install(folder_, part, name))
        return refuse(QStringLiteral("无法写入文件：") + name);
    m_.SetValue(key(kTxt, n), name);
    SetFrameTime(n, frameTime);
    return {};
}

TRefusal TMmsEditModel::SetTypedText(int n, const QString& text, const QString& frameTime)
{
    return PutTextFile(n, QStringLiteral("typed.txt"), text, frameTime);
}

void TMmsEditModel::DeleteText(int n) { removeMedia(kTxt, n); }

TRefusal TMmsEditModel::SetSoundFile(int n, const QString& source, const QString& frameTime)
{
    if (const QString r = PickedFileRefusal(source); !r.isEmpty())
        return refuse(r);
    if (QFileInfo(source).size() > qint64(MmsSize) * 1024)
        return refuse(QStringLiteral("铃声文件大小不允许大于") + QString::number(MmsSize) + QStringLiteral("K！"));
    ensureFolder();
    // The copy is named by TimeStampName plus the source's suffix, never by the source's own name.
    const QString name = TimeStampName() + dotSuffix(source);
    QString error;
    if (!CopyFileOver(source, target(name), qint64(MmsSize) * 1024, &error))
        return refuse(error);
    // The old sound is dropped only after the copy has succeeded, so a failed copy leaves the
    // frame as it was.
    DeleteSound(n);
    m_.SetValue(key(kRadio, n), name);
    SetFrameTime(n, frameTime);
    return {};
}

TRefusal TMmsEditModel::SetRecording(int n, const QString& recording, const QString& frameTime)
{
    // An empty or missing recording removes the frame's sound, and that counts as success.
    if (recording.isEmpty() || !QFileInfo(recording).isFile()) {
        DeleteSound(n);
        return {};
    }
    if (QFileInfo(recording).size() > qint64(MmsSize) * 1024)
        return refuse(QStringLiteral("录音文件大于") + QString::number(MmsSize) + QStringLiteral("K！"));
    ensureFolder();
    QString name = QFileInfo(recording).fileName();
    // A recording already in the working folder keeps its name and is not copied.
    const bool inside = QFileInfo(recording).absolutePath() == QDir(folder_).absolutePath();
    if (!inside) {
        name = TimeStampName() + QStringLiteral(".amr");
        QString error;
        if (!CopyFileOver(recording, target(name), qint64(MmsSize) * 1024, &error))
            return refuse(error);
        // A .wav with the same base name next to the source (rec.wav beside rec.amr) is copied
        // under the new base name; a failure here is ignored.
        const QString wav = QFileInfo(recording).path() + QLatin1Char('/') + QFileInfo(recording).completeBaseName() +
                            QStringLiteral(".wav");
        // The recording kept beside it, as a package may hold it.
        if (QFileInfo(wav).isFile())
            CopyFileOver(wav, target(QFileInfo(name).completeBaseName() + QStringLiteral(".wav")),
                         kPackageLimits.entryBytes, nullptr);
    }
    // The current sound is dropped only when its name differs; otherwise setting the same
    // in-folder recording again would delete the file just recorded.
    if (m_.Value(key(kRadio, n)).compare(name, Qt::CaseInsensitive) != 0)
        DeleteSound(n);
    m_.SetValue(key(kRadio, n), name);
    SetFrameTime(n, frameTime);
    return {};
}

void TMmsEditModel::DeleteSound(int n)
{
    const QString path = SoundPath(n);
    const QFileInfo fi(path);
    // For an .amr sound, the .wav with the same base name in the folder is removed with it, unless
    // another key still names the .amr.
    if (!path.isEmpty() && fi.suffix().compare(QLatin1String("amr"), Qt::CaseInsensitive) == 0 &&
        !referencedElsewhere(m_.Value(key(kRadio, n)), key(kRadio, n))) {
        const QString wav = FindFileNoCase(folder_, fi.completeBaseName() + QStringLiteral(".wav"));
        if (!wav.isEmpty())
            QFile::remove(wav);
    }
    removeMedia(kRadio, n);
}

QString TMmsEditModel::WriteSmil()
{
    ensureFolder();
    // A frame with content always has a time; "000ms" would show it not at all.
    for (int n = 0; n < MaxFrames; ++n) {
        const bool content = !m_.Value(key(kImg, n)).isEmpty() || !m_.Value(key(kTxt, n)).isEmpty() ||
                             !m_.Value(key(kRadio, n)).isEmpty();
        // An empty, zero, negative or non-numeric time (toInt gives 0 for the last) becomes 5
        // before the document is built.
        if (content && FrameTime(n).toInt() <= 0)
            SetFrameTime(n, QStringLiteral("5"));
    }
    // One document a package: the previous one, and any other left by a loaded
    // package, would be uploaded beside it.
    for (const QString& f : ListFiles(folder_))
        if (QFileInfo(f).suffix().compare(QLatin1String("smil"), Qt::CaseInsensitive) == 0)
            QFile::remove(f);
    const QString name = NewSmilName();
    const QString path = target(name);
    if (!SaveUtf8File(TSmilWriter::Build(m_), path))
        return QString();
    // The manifest records the new document's name, and Save writes the manifest after this call.
    m_.SetValue(QStringLiteral("SmilPath"), name);
    return path;
}

TRefusal TMmsEditModel::Save(const QString& targetFolder, const QString& fileName, QString* package)
{
    // All checks run before anything is written: content first, then the title, then the file
    // name.
    if (!HasContent())
        return refuse(QStringLiteral("没有内容可以保存！"));
    if (TRefusal r = TitleRefusal(Name()))
        return r;
    if (TRefusal r = FileNameRefusal(fileName))
        return r;
    if (WriteSmil().isEmpty())
        return refuse(QStringLiteral("彩信保存失败！"));
    // The manifest goes under its own name, whatever case a loaded package used.
    for (const QString& f : ListFiles(folder_)) {
        const QString name = QFileInfo(f).fileName();
        // The exact name is left for m_.Save to overwrite; only variants that differ in case are
        // removed.
        if (name != ManifestFileName && name.compare(ManifestFileName, Qt::CaseInsensitive) == 0)
            QFile::remove(f);
    }
    if (!m_.Save(target(ManifestFileName)))
        return refuse(QStringLiteral("彩信保存失败！"));
    // What the package shows is looked at as the send looks at it: a package that
    // shows nothing is never kept to be sent later.
    if (const QString r = PackageShowRefusal(folder_); !r.isEmpty())
        return refuse(r);
    // The list is taken after the SMIL document and the manifest are written, so both go into the
    // archive.
    const QStringList files = ListFiles(folder_);
    if (GetMmsSize(folder_) > MmsSize)
        return refuse(QStringLiteral("彩信文件不得大于") + QString::number(MmsSize) + QStringLiteral("K！"));
    QString dir = targetFolder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // The file name is trimmed and always gets .Tms: " card " in "/x" gives "/x/card.Tms".
    const QString path = dir + fileName.trimmed() + QStringLiteral(".Tms");
    if (!MakeFolders(dir) || !ZipFiles(path, files))
        return refuse(QStringLiteral("彩信保存失败！"));
    *package = path;
    return {};
}

} // namespace Zimbrel
