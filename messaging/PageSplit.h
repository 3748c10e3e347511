// Counting and page splitting of SMS texts: page tags, signature, counters.
// Texts are counted in UTF-16 units, as the gateway bills them: a Chinese character
// counts as one, a character outside the BMP as two; a cut never splits such a pair.
#pragma once

#include <QString>
#include <QStringList>

// Trims blanks and control characters (everything up to U+0020) at both ends.
QString SmsTrim(const QString& s);
// Length of a text in UTF-16 units; a character outside the BMP counts as two.
int GetLen(const QString& s);
// First n units / everything after them; a pair that the cut would split goes to the rest.
QString CharsLeft(const QString& s, int n);
QString CharsFrom(const QString& s, int n);
// Bytes of a text in the GBK code page (1 for ASCII, 2 for every other character).
int GbkByteLen(const QString& s);
// Leading characters that fit in maxBytes GBK bytes, at least one character;
// a character is never cut in half.
QString GbkLeftChars(const QString& s, int maxBytes);

// Page-tag choice of the send forms.
enum TPageTagIndex { ptNone = 0, ptPlain = 1, ptBracket = 2 };
inline const QStringList PageTagCaptions = {
    QStringLiteral("不添加页码信息"), QStringLiteral("添加不包含括号的页码"), QStringLiteral("添加包含括号的页码")};
int PageReserve(int tagIndex);
// "", "k/N" or "(k/N)".
QString PageTag(int tagIndex, int k, int n);

struct TPageOptions {
    int TagIndex = ptNone;
    bool UseSignature = false;     // the signature box
    QString Signature = QStringLiteral("[]");
    bool SignatureEveryPage = false;
    int SmsSize = 70;              // characters of a mobile page (LongSmsSize on the long form)
    int SmsSizeT = 58;             // characters of a PHS page
    bool WithPhs = true;           // false: no PHS pages are built (long SMS)
};

// Signature settings of SysSet: Signature "[" + SignEnt + "]", SignatureEveryPage from SignEntEv.
// Sizes come from the login state.
TPageOptions LoadPageOptions();

// Refusal texts when no room is left for the text on a page.
inline const QString SignatureTooLongText =
    QStringLiteral("签名太长，每条短信已没有容纳内容的位置，请缩短签名或取消每页签名！");
inline const QString PageSizeInvalidText = QStringLiteral("每条短信字数设置不正确，无法分页！");

// Page length after tag and signature; 0 or less means no room (see PageRoomError).
int MobilePageLength(const TPageOptions& o);
int PhsPageLength(const TPageOptions& o);
// Empty when a page of this size (SmsSize or SmsSizeT) leaves room for text, else the refusal text.
QString PageRoomError(const TPageOptions& o, int size);

// Splits a text into mobile and PHS pages (tag in front, signature behind when it
// goes on every page). Throws std::invalid_argument for a page length below 1.
void GetPageContent(int mobileCount, int phsCount, const QString& text, int mobileLength, int phsLength,
                    const TPageOptions& o, QStringList& mobilePages, QStringList& phsPages);

// The pages of one personalised message for one number; a single page carries the tag too.
// Throws std::invalid_argument when no room is left on a page.
QStringList GetPersonSmsContent(const QString& text, const QString& number, const TPageOptions& o);

enum class TPreviewKind { Mobile, Phs };

// Recount state of a send form: page lists, counters and the page preview.
class TPageState {
public:
    QStringList MobilePages, PhsPages;
    int MobilePageCount = 0, PhsPageCount = 0, TextLength = 0;
    int CheckedMobileCount = 0, CheckedPhsCount = 0;
    // The numbers a send reaches (blacklisted ones left out), when the form knows them;
    // -1: the checked count.
    int SendableMobileCount = -1, SendablePhsCount = -1;
    int MobilePreviewIndex = 1, PhsPreviewIndex = 1;
    TPreviewKind PreviewKind = TPreviewKind::Mobile;

    // Display state.
    QString PreviewText;     // the previewed page
    QString PagesLabel;      // "共有%s条  此条共%s字"
    bool ShowPrevNext = false;
    int MobileSmsCount = 0, PhsSmsCount = 0;  // page count x checked count
    QString Error;           // why the last recount refused, empty otherwise

    // Recount and re-split after a change of text, tag or signature. False (with Error set)
    // when no room is left on a page; counters and pages then keep their previous values.
    bool Recount(const QString& rawText, const TPageOptions& o, int mobileRows, int phsRows);

    // Preview of another kind (the mobile/PHS preview buttons) and paging.
    void SelectKind(TPreviewKind kind);
    bool NextPage();
    bool PrevPage();

    // The counters: page count x the numbers reached.
    void CountSms();
    QString MobileCounterText() const;   // "手机短信数量：%s"
    QString PhsCounterText() const;      // "小灵通短信数量：%s"
    QString TotalCounterText() const;    // "短信总数量：%s"
    void ClearPages();                   // after a send or a draft, and for an emptied text

private:
    void showPage(int index);
};

inline const QString PagesLabelFormat = QStringLiteral("共有%s条  此条共%s字");
inline const QString MobileGroupFormat = QStringLiteral("手机号码 （数量%s，选中%s）");
inline const QString PhsGroupFormat = QStringLiteral("小灵通号码 （数量%s，选中%s）");
QString PagesLabelText(int pages, int chars);
// Group box caption of a number list (GetPhoneNum).
QString GroupCaption(const QString& format, int rows, int checked);
