/*
 * Measures SMS texts in UTF-16 units and cuts them into pages. Each page gets an optional k/N tag
 * in front and, when set to go on every page, the signature behind. unitIndex is the one cut rule
 * behind CharsLeft, CharsFrom and pageCount, and so behind every splitter. everyPageReserve
 * subtracts tag and signature from a page size. TPageState::Recount trims the text, checks for
 * room, counts pages and SMS, then builds the page lists that showPage, SelectKind and the paging
 * methods walk for the preview.
 */
#include "messaging/PageSplit.h"

#include "core/IniFile.h"
#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Routines.h"

#include <algorithm>
#include <stdexcept>

QString SmsTrim(const QString& s) { return TrimLow(s); }

namespace {
// Where a cut after n units falls: never between the two halves of a pair (the pair
// goes to the next page), and at least one whole character.
qsizetype unitIndex(const QString& s, int n)
{
    const qsizetype size = s.size();
    if (n <= 0)
        return 0;
    qsizetype i = std::min<qsizetype>(n, size);
    // Example: units a b H L c with n 3: unit 2 is H and unit 3 is L, so the cut moves back to 2
    // and the pair starts the rest. A pair at the very start with n 1 gives 2, taking the pair
    // whole.
    if (i < size && s.at(i - 1).isHighSurrogate() && s.at(i).isLowSurrogate())
        i = i > 1 ? i - 1 : 2;
    return i;
}

// Pages of length units that a text is cut into (a pair never split).
int pageCount(const QString& text, int length)
{
    if (text.isEmpty() || length < 1)
        return 0;
    int n = 1;
    // Each pass cuts one page off the rest; the last page is whatever is left once no more than
    // length units remain. Example: 150 units at length 67 cuts at 67 and 134 and returns 3.
    for (qsizetype at = 0; text.size() - at > length; ++n)
        at += unitIndex(text.mid(at), length);
    return n;
}
} // namespace

int GetLen(const QString& s)
{
    return int(s.size());
}

QString CharsLeft(const QString& s, int n)
{
    return s.left(unitIndex(s, n));
}

QString CharsFrom(const QString& s, int n)
{
    return s.mid(unitIndex(s, n));
}

int GbkByteLen(const QString& s)
{
    int n = 0;
    const qsizetype size = s.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (s.at(i).unicode() < 0x80) {
            n += 1;
        } else {
            // A pair counts once, as two bytes, like any other non-ASCII character: "a中" is 3.
            if (s.at(i).isHighSurrogate() && i + 1 < size && s.at(i + 1).isLowSurrogate())
                ++i;
            n += 2;
        }
    }
    return n;
}

QString GbkLeftChars(const QString& s, int maxBytes)
{
    qsizetype i = 0;
    int bytes = 0;
    while (i < s.size()) {
        const qsizetype width = (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const int b = s.at(i).unicode() < 0x80 ? 1 : 2;
        // The first character is taken even when it alone exceeds maxBytes. Example: "a中b" with 2:
        // a takes 1 byte, 中 would make 3, so "a" is returned.
        if (i > 0 && bytes + b > maxBytes)
            break;
        bytes += b;
        i += width;
        if (bytes >= maxBytes)
            break;
    }
    return s.left(i);
}

int PageReserve(int tagIndex)
{
    // Equals the length of a tag with one-digit page numbers: "1/3" is 3, "(1/3)" is 5.
    switch (tagIndex) {
    case ptPlain: return 3;
    case ptBracket: return 5;
    default: return 0;
    }
}

QString PageTag(int tagIndex, int k, int n)
{
    switch (tagIndex) {
    case ptPlain: return QString::number(k) + QLatin1Char('/') + QString::number(n);
    case ptBracket:
        return QLatin1Char('(') + QString::number(k) + QLatin1Char('/') + QString::number(n) + QLatin1Char(')');
    default: return QString();
    }
}

TPageOptions LoadPageOptions()
{
    TPageOptions o;
    TIniFile& ini = IniFile();
    // Tag choice, signature box and WithPhs keep their defaults here; the form sets them.
    o.Signature = QLatin1Char('[') + ini.ReadString(QStringLiteral("SysSet"), QStringLiteral("SignEnt"), QString())
                  + QLatin1Char(']');
    o.SignatureEveryPage = ini.ReadBool(QStringLiteral("SysSet"), QStringLiteral("SignEntEv"), false);
    o.SmsSize = LoginState().SmsSize;
    o.SmsSizeT = LoginState().SmsSizeT;
    return o;
}

namespace {
int everyPageReserve(const TPageOptions& o)
{
    int r = PageReserve(o.TagIndex);
    // Example: bracket tag 5 plus signature "[ABC]" 5 reserves 10, so a 70-unit mobile page keeps
    // 60 for text.
    if (o.UseSignature && o.SignatureEveryPage)
        r += GetLen(o.Signature);
    return r;
}
} // namespace

int MobilePageLength(const TPageOptions& o)
{
    return o.SmsSize - everyPageReserve(o);
}

int PhsPageLength(const TPageOptions& o)
{
    return o.SmsSizeT - everyPageReserve(o);
}

QString PageRoomError(const TPageOptions& o, int size)
{
    if (size - everyPageReserve(o) > 0)
        return QString();
    // Room without the every-page signature but none with it puts the blame on the signature.
    // Example: size 8, bracket tag 5, signature 5: 8-10 fails, 8-5 passes.
    if (size - PageReserve(o.TagIndex) > 0)
        return SignatureTooLongText;
    return PageSizeInvalidText;
}

namespace {
QString everySignature(const TPageOptions& o)
{
    return (o.UseSignature && o.SignatureEveryPage) ? o.Signature : QString();
}
} // namespace

void GetPageContent(int mobileCount, int phsCount, const QString& text, int mobileLength, int phsLength,
                    const TPageOptions& o, QStringList& mobilePages, QStringList& phsPages)
{
    mobilePages.clear();
    phsPages.clear();
    if (mobileLength < 1 || (o.WithPhs && phsLength < 1))
        throw std::invalid_argument(PageSizeInvalidText.toStdString());
    const QString sig = everySignature(o);
    QString mobileRest = text;
    QString phsRest = o.WithPhs ? text : QString();
    // Both lists are cut in step under one k; the counts passed in only fill the tags' N. With
    // WithPhs false the PHS rest starts empty, so only mobile pages are built.
    for (int k = 1; !mobileRest.isEmpty() || !phsRest.isEmpty(); ++k) {
        const QString mobileTag = PageTag(o.TagIndex, k, mobileCount);
        const QString phsTag = PageTag(o.TagIndex, k, phsCount);
        if (!mobileRest.isEmpty()) {
            QString chunk;
            // A rest of exactly length units takes the cut branch, which takes it all and leaves
            // the rest empty, ending the loop.
            if (GetLen(mobileRest) < mobileLength) {
                chunk = mobileRest;
                mobileRest.clear();
            } else {
                chunk = CharsLeft(mobileRest, mobileLength);
                mobileRest = CharsFrom(mobileRest, mobileLength);
            }
            mobilePages << mobileTag + chunk + sig;
        }
        if (!phsRest.isEmpty()) {
            QString chunk;
            if (GetLen(phsRest) < phsLength) {
                chunk = phsRest;
                phsRest.clear();
            } else {
                chunk = CharsLeft(phsRest, phsLength);
                phsRest = CharsFrom(phsRest, phsLength);
            }
            phsPages << phsTag + chunk + sig;
        }
    }
}

QStringList GetPersonSmsContent(const QString& text, const QString& number, const TPageOptions& o)
{
    QString body = text;
    // A signature not on every page is joined to the body, so it is counted and cut like the text.
    if (o.UseSignature && !o.SignatureEveryPage)
        body += o.Signature;
    // A number starting with 1 is sized as a mobile page, any other as a PHS page.
    const int size = number.startsWith(QLatin1Char('1')) ? o.SmsSize : o.SmsSizeT;
    const int length = size - everyPageReserve(o);
    if (length < 1)
        throw std::invalid_argument(PageRoomError(o, size).toStdString());
    // Cut first: a page that ends before a pair is one unit short, so the count
    // of pages is known only after the cutting.
    QStringList chunks;
    // An empty body gives no page at all, not one empty page.
    if (body.isEmpty())
        return chunks;
    while (GetLen(body) > length) {
        chunks << CharsLeft(body, length);
        body = CharsFrom(body, length);
    }
    chunks << body;
    const int n = int(chunks.size());
    const QString sig = everySignature(o);
    QStringList pages;
    for (int k = 1; k <= n; ++k)
        pages << PageTag(o.TagIndex, k, n) + chunks[k - 1] + sig;
    return pages;
}

QString PagesLabelText(int pages, int chars)
{
    return FillSlots(PagesLabelFormat, {QString::number(pages), QString::number(chars)});
}

QString GroupCaption(const QString& format, int rows, int checked)
{
    return FillSlots(format, {QString::number(rows), QString::number(checked)});
}

bool TPageState::Recount(const QString& rawText, const TPageOptions& o, int mobileRows, int phsRows)
{
    Error.clear();
    QString text = SmsTrim(rawText);
    if (text.isEmpty()) {
        ClearPages();  // an emptied text counts no page, whatever was shown before
        return true;
    }
    // Room is checked before any counter changes, so a refusal leaves the previous pages and
    // counts as they were.
    const QString mobileErr = PageRoomError(o, o.SmsSize);
    const QString phsErr = o.WithPhs ? PageRoomError(o, o.SmsSizeT) : QString();
    if (!mobileErr.isEmpty() || !phsErr.isEmpty()) {
        Error = mobileErr.isEmpty() ? phsErr : mobileErr;
        return false;
    }
    if (o.UseSignature && !o.SignatureEveryPage)
        text += o.Signature;
    const int mobileLength = MobilePageLength(o);
    const int phsLength = PhsPageLength(o);
    // TextLength includes an end signature but neither the tag nor an every-page signature.
    TextLength = GetLen(text);
    MobilePageCount = pageCount(text, mobileLength);
    PhsPageCount = o.WithPhs ? pageCount(text, phsLength) : 0;
    // Checked counts are filled from the row counts only while still 0, so a selection already
    // made survives a recount.
    if (CheckedMobileCount == 0)
        CheckedMobileCount = mobileRows;
    if (CheckedPhsCount == 0)
        CheckedPhsCount = phsRows;
    CountSms();

    const QString sig = everySignature(o);
    const int kindCount = PreviewKind == TPreviewKind::Mobile ? MobilePageCount : PhsPageCount;
    // A first preview of the whole text under tag 1; showPage replaces it when there is more than
    // one page.
    PreviewText = PageTag(o.TagIndex, 1, kindCount) + text + sig;

    if (MobilePageCount > 1 || PhsPageCount > 1) {
        GetPageContent(MobilePageCount, PhsPageCount, text, mobileLength, phsLength, o, MobilePages, PhsPages);
        MobilePreviewIndex = PhsPreviewIndex = 1;
        showPage(1);
    } else {
        PagesLabel = PagesLabelText(1, TextLength);
        // A single page is stored without a tag, unlike the preview text above.
        MobilePages = QStringList{text + sig};
        PhsPages = o.WithPhs ? QStringList{text + sig} : QStringList();
        ShowPrevNext = false;
    }
    return true;
}

void TPageState::showPage(int index)
{
    const QStringList& pages = PreviewKind == TPreviewKind::Mobile ? MobilePages : PhsPages;
    const int count = PreviewKind == TPreviewKind::Mobile ? MobilePageCount : PhsPageCount;
    // An index outside the built list is ignored, leaving the preview as it was.
    if (index < 1 || index > pages.size())
        return;
    PreviewText = pages.at(index - 1);
    // The label's character count is that of the whole page, tag and signature included.
    PagesLabel = PagesLabelText(count, GetLen(PreviewText));
    ShowPrevNext = count >= 2;
}

void TPageState::SelectKind(TPreviewKind kind)
{
    PreviewKind = kind;
    if (kind == TPreviewKind::Mobile)
        MobilePreviewIndex = 1;
    else
        PhsPreviewIndex = 1;
    const QStringList& pages = kind == TPreviewKind::Mobile ? MobilePages : PhsPages;
    if (!pages.isEmpty()) {
        // With one page only the buttons are hidden; the preview text is left as it was.
        if (pages.size() >= 2) {
            showPage(1);
        } else {
            ShowPrevNext = false;
        }
    }
}

bool TPageState::NextPage()
{
    int& index = PreviewKind == TPreviewKind::Mobile ? MobilePreviewIndex : PhsPreviewIndex;
    const int count = PreviewKind == TPreviewKind::Mobile ? MobilePageCount : PhsPageCount;
    const int pages = (PreviewKind == TPreviewKind::Mobile ? MobilePages : PhsPages).size();
    // Bounded by both the count and the built list, so paging never reads past either.
    if (index >= count || index >= pages)
        return false;
    ++index;
    showPage(index);
    return true;
}

bool TPageState::PrevPage()
{
    int& index = PreviewKind == TPreviewKind::Mobile ? MobilePreviewIndex : PhsPreviewIndex;
    if (index <= 1)
        return false;
    --index;
    showPage(index);
    return true;
}

void TPageState::CountSms()
{
    // A known sendable count (0 or more) wins over the checked count. Example: 3 pages to 120
    // checked numbers, with no sendable count, gives 360.
    MobileSmsCount = MobilePageCount * (SendableMobileCount >= 0 ? SendableMobileCount : CheckedMobileCount);
    PhsSmsCount = PhsPageCount * (SendablePhsCount >= 0 ? SendablePhsCount : CheckedPhsCount);
}

QString TPageState::MobileCounterText() const
{
    return FillSlots(QStringLiteral("手机短信数量：%s"), {QString::number(MobileSmsCount)});
}

QString TPageState::PhsCounterText() const
{
    return FillSlots(QStringLiteral("小灵通短信数量：%s"), {QString::number(PhsSmsCount)});
}

QString TPageState::TotalCounterText() const
{
    return FillSlots(QStringLiteral("短信总数量：%s"), {QString::number(MobileSmsCount + PhsSmsCount)});
}

void TPageState::ClearPages()
{
    MobilePages.clear();
    PhsPages.clear();
    MobilePageCount = PhsPageCount = TextLength = 0;
    MobileSmsCount = PhsSmsCount = 0;
    MobilePreviewIndex = PhsPreviewIndex = 1;
    PreviewText.clear();
    ShowPrevNext = false;
    PagesLabel = PagesLabelText(0, 0);
}
