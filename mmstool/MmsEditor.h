// The MMS editor's model: the manifest of the package in the working folder and
// the rules for its pictures, texts, sounds and frame times, and its saving.
#pragma once

#include "core/MsgCodes.h"
#include "mmstool/MmsPackage.h"

#include <QString>

namespace Zimbrel {

// What a command refused, as the message box shows it; empty when done.
struct TRefusal {
    QString Text;
    int Type = mtInformation;
    explicit operator bool() const { return !Text.isEmpty(); }
};

// The first character GBK cannot hold: its code point, line and column (from 1,
// counting characters, not UTF-16 units); false when GBK holds the whole text.
bool FindNonGbk(const QString& text, char32_t* ch, int* line, int* column);
// "文本中含有无法用GBK保存的字符“¥”（U+00A5，第2行第3个字），请修改后再选择！"
QString GbkRefusedText(const QString& text);
// "彩信标题中含有无法用GBK保存的字符“¥”（U+00A5，第3个字），请修改标题！"
QString GbkTitleRefusedText(const QString& title);
// The manifest is GBK: a title it cannot hold would reach the phones as "?".
TRefusal TitleRefusal(const QString& title);
// Every text of a package is GBK: false when GBK cannot hold the text.
bool TextToGbk(const QString& text, QByteArray* gbk);
// The text of a chosen text file: UTF-8 after a byte-order mark or when it
// reads as Chinese UTF-8, else GBK.
QString DecodeMmsText(const QByteArray& data);
// The text of a text file (as DecodeMmsText) and its GBK bytes; a refusal
// when the file cannot be read or GBK cannot hold its text.
TRefusal ReadTextAsGbk(const QString& path, QString* text, QByteArray* gbk);

// "您所选择的文件过大，请选择小于48K的文件！": a chosen file the MMS cannot hold.
QString ResourceTooBigText(int mmsSizeKb);
// A chosen text file with nothing but blanks in it.
inline const QString ResourceTextEmptyText = QStringLiteral("所选择的文本文件没有内容，请重新选择！");

// A name that becomes a file name: empty, "/", "\", ".." and control
// characters are refused.
TRefusal FileNameRefusal(const QString& name);

// Seconds of an AMR-NB file (20 ms a frame); 0 for other files.
int AmrSeconds(const QString& path);

class TMmsEditModel {
public:
    // Works in the working folder Temp.
    TMmsEditModel();
    const QString& Folder() const { return folder_; }
    const TMmsManifest& Manifest() const { return m_; }
    QString ManifestText() const;

    // "新建": the manifest emptied, the folder removed and created empty.
    void New();
    // The manifest emptied; the folder stays.
    void Clear() { m_ = TMmsManifest(); }
    // The package unpacked into the folder; false when it does not unpack, and
    // then the folder and the manifest are as they were.
    bool Load(const QString& package);

    QString Name() const;
    void SetName(const QString& name);
    QString FrameTime(int n) const;
    void SetFrameTime(int n, const QString& seconds);
    bool HasContent() const;

    // Existing media of frame n (full paths), or empty.
    QString PicturePath(int n) const;
    QString TextPath(int n) const;
    QString SoundPath(int n) const;
    static bool IsGif(const QString& path);
    QString FrameText(int n) const;

    // "设置图片": a JPEG, PNG or GIF for frame n, scaled and re-encoded as JPEG
    // while ImgStretch is on; frameTime is the frame's time from the editor. A
    // picture kept as it is (a GIF, any while ImgStretch is off) is refused over
    // PictureMaxBytes() before it is decoded.
    static qint64 PictureMaxBytes();
    TRefusal SetPicture(int n, const QString& source, const QString& frameTime);
    void DeletePicture(int n);
    // Deletes <number>.jpg, .gif and .png (any case) from the folder.
    void DeleteFrameImages(int number);

    // "打开Txt文件" before the forbidden-word check: size and code page.
    TRefusal ReadTextFile(const QString& source, QString* text) const;
    // ... and after it: the text as <n+1><extension>.
    TRefusal PutTextFile(int n, const QString& source, const QString& text, const QString& frameTime);
    // "输入文本": the text as <n+1>.txt.
    TRefusal SetTypedText(int n, const QString& text, const QString& frameTime);
    void DeleteText(int n);

    // "选择铃声" and "选择录音": the file copied under a fresh time-stamp name.
    TRefusal SetSoundFile(int n, const QString& source, const QString& frameTime);
    // "录制语音": the recorder's ".amr" (copied in with its ".wav" when it lies
    // elsewhere); an empty or missing result removes the frame's sound.
    TRefusal SetRecording(int n, const QString& recording, const QString& frameTime);
    // The sound and the ".wav" it was recorded from.
    void DeleteSound(int n);

    // The SMIL document of the manifest under a fresh name; the full path.
    QString WriteSmil();
    // "保存" and "另存为": the package <folder>/<fileName>.Tms, replaced only by
    // a complete one. package gets its path.
    TRefusal Save(const QString& targetFolder, const QString& fileName, QString* package);

private:
    QString file(const QString& key, int n) const;
    bool referencedElsewhere(const QString& name, const QString& key) const;
    void removeMedia(const QString& key, int n);
    QString target(const QString& name) const { return folder_ + name; }
    void ensureFolder() const;

    QString folder_;
    TMmsManifest m_;
};

} // namespace Zimbrel
