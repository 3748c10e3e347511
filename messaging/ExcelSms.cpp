/*
 * Holds spreadsheet SMS rows in an in-memory table model, pages and counts their texts, stores and
 * sends them through TSmsPipeline, and maps sheet columns for the import. On import,
 * TExcelSmsImport::ReadRows turns sheet rows into TExcelSmsRow records, and Append puts them into
 * the grid. ExcelSend validates the grid, checks forbidden words, calls excelStore to write every
 * page in one transaction, then calls excelSendStored to send what was stored and report a
 * summary. ExcelDraft runs only the store, into folder 3. The locked_ flag is shared by these
 * paths: while it is set, setData refuses every edit.
 */
#include "messaging/ExcelSms.h"

#include "core/LoginState.h"
#include "core/Public.h"
#include "core/Routines.h"
#include "messaging/SmsSend.h"
#include "platform/SheetReader.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <algorithm>
#include <stdexcept>

namespace {
// One form serves the grid's display, text parsing in setData, the schedule text handed to the
// gateway, and the first form tried on import.
const QString TimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString LogClass = QStringLiteral("Tfrm_ExcelSms");
} // namespace

// --- rows ---------------------------------------------------------------------

TExcelSmsRows::TExcelSmsRows(QObject* parent) : QAbstractTableModel(parent) {}

int TExcelSmsRows::rowCount(const QModelIndex& parent) const
{
    // The model is a flat table, so an index with a parent has no rows or columns.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TExcelSmsRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QString ExcelSmsTimeText(const QDateTime& t)
{
    // An unset time gives an empty string, so a row without a schedule shows blank and is stored
    // with an empty schedule text.
    return t.isValid() ? t.toString(TimeForm) : QString();
}

QVariant TExcelSmsRows::data(const QModelIndex& index, int role) const
{
    // Indexes past the end of the list give an empty variant rather than reading out of range.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const TExcelSmsRow& r = rows_[index.row()];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case ColPhone: return r.sphone;
        case ColCon: return r.scon;
        case ColDate: return ExcelSmsTimeText(r.sdate);
        }
    } else if (role == Qt::EditRole) {
        switch (index.column()) {
        case ColPhone: return r.sphone;
        case ColCon: return r.scon;
        // For editing, an unset time is offered as the current time, so an editor that reads
        // EditRole starts from a real value.
        case ColDate: return r.sdate.isValid() ? r.sdate : QDateTime::currentDateTime();
        }
    }
    return {};
}

QVariant TExcelSmsRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case ColPhone: return QStringLiteral("手机(小灵通)号码");
    case ColCon: return QStringLiteral("短信内容");
    case ColDate: return QStringLiteral("定时时间");
    }
    return {};
}

Qt::ItemFlags TExcelSmsRows::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The phone column is never editable, and no cell is editable while a store or send holds the
    // lock.
    if (index.isValid() && index.column() != ColPhone && !locked_)
        f |= Qt::ItemIsEditable;
    return f;
}

QString TExcelSmsRows::FitCon(const QString& text) const
{
    // A width of zero or less means no limit, and a text within the width comes back unchanged.
    if (conWidth_ <= 0 || GbkByteLen(text) <= conWidth_)
        return text;
    return GbkLeftChars(text, conWidth_);
}

bool TExcelSmsRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The lock is checked here as well as in flags, so an edit committed after locking is still
    // refused.
    if (locked_ || role != Qt::EditRole || !index.isValid() || index.row() >= rows_.size())
        return false;
    TExcelSmsRow& r = rows_[index.row()];
    if (index.column() == ColCon) {
        r.scon = FitCon(value.toString());
    } else if (index.column() == ColDate) {
        // A QDateTime value is taken as it is; anything else is parsed as text in TimeForm, and
        // text that does not match clears the schedule by giving an invalid time.
        if (value.metaType().id() == QMetaType::QDateTime)
            r.sdate = value.toDateTime();
        else
            r.sdate = QDateTime::fromString(value.toString().trimmed(), TimeForm);
    } else {
        // Phone edits are refused, in line with flags.
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

void TExcelSmsRows::Append(const QList<TExcelSmsRow>& rows)
{
    if (rows.isEmpty())
        return;
    const int first = int(rows_.size());
    // Example: with 3 rows present and 2 appended, the insert covers rows 3 to 4.
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    // Each row is taken by value, so cutting the phone to PhoneWidth and the text to the GBK width
    // leaves the caller's list untouched.
    for (TExcelSmsRow r : rows) {
        r.sphone = r.sphone.left(PhoneWidth);
        r.scon = FitCon(r.scon);
        rows_.append(std::move(r));
    }
    endInsertRows();
}

void TExcelSmsRows::RemoveRowAt(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

void TExcelSmsRows::RemoveRowsAt(QList<int> rows)
{
    // Sorting and dropping repeats lets both removal paths walk the indexes in order without
    // removing a row twice.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Above 64 rows, one reset is sent in place of a remove signal per row.
    if (rows.size() > 64) {
        // Many rows: one reset in place of a signal per row.
        beginResetModel();
        QList<TExcelSmsRow> kept;
        kept.reserve(rows_.size() - rows.size());
        int k = 0;
        // Both lists ascend, so a single pass with k as a cursor into the removal list decides for
        // each row whether to keep it.
        for (int i = 0; i < rows_.size(); ++i) {
            if (k < rows.size() && rows[k] == i) {
                ++k;
                continue;
            }
            kept.append(std::move(rows_[i]));
        }
        rows_ = std::move(kept);
        endResetModel();
        return;
    }
    // Removing from the highest index down keeps the lower indexes valid: for {1, 3}, row 3 goes
    // first, then row 1.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        RemoveRowAt(*it);
}

void TExcelSmsRows::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void TExcelSmsRows::SetDate(int row, const QDateTime& time)
{
    if (row < 0 || row >= rows_.size())
        return;
    rows_[row].sdate = time;
    const QModelIndex i = index(row, ColDate);
    emit dataChanged(i, i);
}

void TExcelSmsRows::SetAllDates(const QDateTime& time)
{
    if (rows_.isEmpty())
        return;
    for (TExcelSmsRow& r : rows_)
        r.sdate = time;
    // A single dataChanged covers the date column from the first row to the last.
    emit dataChanged(index(0, ColDate), index(int(rows_.size()) - 1, ColDate));
}

// --- pages ----------------------------------------------------------------------

TPageOptions ExcelPageOptions(int tagIndex)
{
    TPageOptions o;
    o.TagIndex = tagIndex;
    // The spreadsheet form never adds a signature to its pages.
    o.UseSignature = false;
    o.SmsSize = LoginState().LongSmsSize;
    o.SmsSizeT = LoginState().SmsSizeT;
    return o;
}

QStringList ExcelPersonSmsContent(const QString& text, const QString& number, int tagIndex)
{
    return GetPersonSmsContent(text, number, ExcelPageOptions(tagIndex));
}

QStringList ExcelStorePages(const TExcelSmsRow& row, int tagIndex)
{
    // A number beginning with '0' is taken as PHS and uses SmsSizeT; any other number uses
    // LongSmsSize.
    const int limit = row.sphone.startsWith(QLatin1Char('0')) ? LoginState().SmsSizeT : LoginState().LongSmsSize;
    QStringList pages;
    // A text that fits the limit is stored as a single page exactly as written; only a longer text
    // goes through the page split.
    if (GetLen(row.scon) > limit)
        pages = ExcelPersonSmsContent(row.scon, row.sphone, tagIndex);
    else
        pages << row.scon;
    // Each page is trimmed after the split.
    for (QString& p : pages)
        p = SmsTrim(p);
    return pages;
}

int ExcelSmsCount(const QList<TExcelSmsRow>& rows, int tagIndex, QString* error)
{
    int total = 0;
    // A page with no room left throws std::invalid_argument; it is turned into -1 plus the
    // message.
    try {
        for (const TExcelSmsRow& r : rows)
            total += int(ExcelPersonSmsContent(r.scon, r.sphone, tagIndex).size());
    } catch (const std::invalid_argument& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return -1;
    }
    return total;
}

QString ExcelTotalText(int count)
{
    // A negative count shows as 0, so the -1 error result reads as "共有0条短信".
    return QStringLiteral("共有") + QString::number(std::max(0, count)) + QStringLiteral("条短信");
}

QString ExcelSummaryLogText(int s, int f, int unknown)
{
    // The log text ends on the failure number with no unit; the message text appends "条" after it.
    QString t = QStringLiteral("Excel短信 发送成功") + QString::number(s) + QStringLiteral("条，发送失败") + QString::number(f);
    if (unknown > 0)
        t += QStringLiteral("，") + UnknownSummaryPart(unknown);
    return t;
}

QString ExcelSummaryMessageText(int s, int f, int unknown)
{
    // The log text is built here with unknown left at 0, so the unknown part appears only once, on
    // its own line. Example: s=3, f=1 gives "…发送成功3条，发送失败1条，扣费3条。".
    QString t = ExcelSummaryLogText(s, f) + QStringLiteral("条，扣费") + QString::number(s) + QStringLiteral("条。");
    if (unknown > 0)
        t += QLatin1Char('\r') + UnknownSummaryPart(unknown)
             + QStringLiteral("（网关未答复，可能已发出），保存在发件箱中，不会自动重发。");
    return t;
}

QList<TExcelSmsRow> ExcelSendableRows(const QList<TExcelSmsRow>& rows, const TBlackList& black)
{
    QList<TExcelSmsRow> out;
    out.reserve(rows.size());
    for (const TExcelSmsRow& r : rows)
        if (!black.Blocks(r.sphone))
            out << r;
    return out;
}

// --- the pipeline's spreadsheet variant -------------------------------------------------

bool TSmsPipeline::excelStore(TExcelSmsRows& model, const TComposeInput& in, int folder)
{
    static const QString caption = QStringLiteral("正在存储短信......");
    // Earlier results are cleared first, so a failed store leaves stored_ empty and
    // excelSendStored has nothing from an earlier run.
    stored_.Clear();
    stored_.PersonalMode = true;
    const QList<TExcelSmsRow> rows = model.Rows();
    const int n = int(rows.size());
    if (h_.Progress)
        h_.Progress(caption, 0, n);

    // Pages first: a row without room for its text stores nothing at all.
    const TBlackList& black = in.BlackList;
    // Blocked row indexes are gathered in ascending order; they index the snapshot in rows, which
    // matches the model because removal happens only after the commit.
    QList<int> blocked;
    // A blocked row keeps an empty page list, so the write loop stores nothing for it in the
    // target folder.
    QList<QStringList> pages(n);
    try {
        for (int i = 0; i < n; ++i) {
            if (black.Blocks(rows[i].sphone))
                blocked << i;
            else
                pages[i] = ExcelStorePages(rows[i], in.Pages.TagIndex);
        }
    } catch (const std::invalid_argument& e) {
        // A paging failure stops the store before the transaction opens, so nothing is written.
        ask(QString::fromUtf8(e.what()), mtWarning, mbOK);
        if (h_.HideProgress)
            h_.HideProgress();
        return false;
    }

    auto values = [&](int f, const QString& text) {
        TListRowValues v;
        v.Folder = f;
        v.ServiceCode = in.ServiceCode;
        v.Text = text;
        v.SchTime = QString();  // a row's own time reaches the gateway only
        // Each page is written as its own item, with sequence "1" and no mobile-list count.
        v.SequenceId = QStringLiteral("1");
        v.MobListCount = 0;
        return v;
    };

    // The whole grid in one transaction; no events are pumped while it is open,
    // so nothing else writes into it.
    QSqlDatabase db = h_.Db;
    try {
        // Waits for a busy database with the progress saying so; the lock is then held to the commit.
        if (const QSqlError err = BeginWriteWhenDbFree(db, DbWait()); err.isValid())
            throw std::runtime_error(DbErrorText(err).toStdString());
        try {
            TSmsRowWriter w(db);
            // Blocked rows go to folder 5 with their unsplit text and get no stored_ entry, so
            // they are recorded but never sent.
            for (int i : blocked)
                w.Write(values(5, rows[i].scon), {SmsTrim(rows[i].sphone)});
            for (int i = 0; i < n; ++i) {
                const QString number = SmsTrim(rows[i].sphone);
                // The row's own schedule text goes with each of its pages into stored_; it is
                // empty when the row has none.
                const QString sch = ExcelSmsTimeText(rows[i].sdate);
                for (const QString& page : pages[i]) {
                    const qint64 id = w.Write(values(folder, page), {number});
                    stored_.Personal.append(TStoredRow{id, page, number, 1, false, sch});
                }
                if (h_.Progress)
                    h_.Progress(caption, i + 1, n);
            }
            w.Commit();
            // The writer's commit comes first, then the database transaction; a failure in either
            // falls into the rollback below.
            if (!db.commit())
                throw std::runtime_error(DbErrorText(db.lastError()).toStdString());
        } catch (...) {
            db.rollback();
            throw;
        }
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        stored_.Clear();
        // Blacklisted rows are never sent: the numbers left unsent are the others.
        const QString lost = NotStoredText(n - int(blocked.size()), folder == 1);
        WriteErrorLog(LogClass + QStringLiteral(".SendSmsStoreData Error ") + msg + QLatin1Char(' ') + lost);
        ask(msg + QLatin1Char('\r') + lost, mtError, mbOK);
        if (h_.HideProgress)
            h_.HideProgress();
        return false;
    }
    // The expected count is the number of stored pages, not rows.
    stored_.ExpectedCount = int(stored_.Personal.size());
    // Only now that they are stored do the blocked rows leave the grid.
    model.RemoveRowsAt(blocked);
    if (h_.Progress)
        h_.Progress(caption, n, n);
    return true;
}

void TSmsPipeline::excelSendStored()
{
    static const QString caption = QStringLiteral("正在发送短信......");
    // Progress advances per stored page, since n counts pages.
    const int n = int(stored_.Personal.size());
    if (h_.Progress)
        h_.Progress(caption, 0, n);
    // Counters are reset before sending, so the summary covers this send only.
    resetCounts();
    int pkgNum = 0;
    TSmsApiPump apiPump(h_.Api, [this] { pump(); });
    try {
        sendRows(stored_.Personal, TRowsKind::Excel, n, pkgNum, QStringLiteral(".SendSmss ADOCommand1 Error "));
    } catch (const std::exception& e) {
        WriteErrorLog(LogClass + QStringLiteral(".SendSmss all Error ") + QString::fromUtf8(e.what()));
    }
    counts_.CountPendingWritten(h_.Db);
    if (h_.Progress)
        h_.Progress(caption, n, n);
    if (h_.RefreshInfoCount)
        h_.RefreshInfoCount();
    const int s = counts_.Succeeded, f = counts_.Failed, k = counts_.Unknown;
    summary_ = TSendSummary{};
    summary_.Succeeded = s;
    summary_.Failed = f;
    // The deduction equals the number of pages that succeeded.
    summary_.Deduction = s;
    summary_.Unknown = k;
    summary_.LogText = ExcelSummaryLogText(s, f, k);
    summary_.StatusText = summary_.LogText;
    summary_.MessageText = ExcelSummaryMessageText(s, f, k);
    addBusyParts(summary_);
    summary_.Refusals = refusals_;
    // Refusals, if any, are added to the message box text and also logged.
    if (!refusals_.isEmpty()) {
        summary_.MessageText += QLatin1Char('\r') + RefusalSummaryPart(refusals_);
        WriteErrorLog(LogClass + QStringLiteral(".SendSmss ") + RefusalSummaryPart(refusals_));
    }
    summary_.LowBalance = lowBalance_;
    if (lowBalance_)
        summary_.MessageText += QLatin1Char('\r') + LowBalanceSummaryText;
    addLog(summary_.LogText, QStringLiteral("发送短信"));
    if (h_.StatusText)
        h_.StatusText(summary_.StatusText);
    ask(summary_.MessageText, mtInformation, mbOK);
    if (h_.HideProgress)
        h_.HideProgress();
}

TSendOutcome TSmsPipeline::ExcelSend(TExcelSmsRows& rows, const TComposeInput& in)
{
    // FocusRow stays -1 unless a row's text needs attention; the caller can use it to move to that
    // row.
    FocusRow = -1;
    return guardedRun(
        QStringLiteral("cxButton2Click"),
        [&] {
            if (rows.IsEmpty())
                return TSendOutcome::Stopped;
            // The first row whose trimmed text is empty stops the send and becomes the focus row.
            for (int i = 0; i < rows.Count(); ++i)
                if (SmsTrim(rows.Row(i).scon).isEmpty()) {
                    ask(QStringLiteral("短信内容不能为空！"), mtWarning, mbOK);
                    FocusRow = i;
                    return TSendOutcome::FocusText;
                }
            // The question names what goes out: blacklisted rows are only recorded.
            const QList<TExcelSmsRow> sendable = ExcelSendableRows(rows.Rows(), in.BlackList);
            if (sendable.isEmpty()) {
                ask(AllBlockedSmsText, mtWarning, mbOK);
                return TSendOutcome::Stopped;
            }
            QString error;
            // Only non-blacklisted rows are paged and counted, matching the figures in the
            // confirmation question.
            const int total = ExcelSmsCount(sendable, in.Pages.TagIndex, &error);
            if (total < 0) {
                ask(error, mtWarning, mbOK);
                return TSendOutcome::Stopped;
            }
            // The limit applies to pages, not rows: 300 rows of 2 pages each make 600, which is
            // stopped.
            if (total > ExcelSmsLimit) {
                ask(QStringLiteral("Excel短信每次最多只能发送500条！"), mtWarning, mbOK);
                return TSendOutcome::Stopped;
            }
            if (ask(QStringLiteral("您当前要发送的手机号码为:") + QString::number(sendable.size())
                        + QStringLiteral("个,短信条数为:") + QString::number(total)
                        + QStringLiteral(",您确定要发送吗？"),
                    mtConfirmation, mbOKCancel)
                != mrOk)
                return TSendOutcome::Stopped;
            enableSendButtons(false);
            rows.SetLocked(true);
            // The guard unlocks the grid on every return from here on, including the
            // forbidden-word exits and after the store.
            struct TUnlock {
                TExcelSmsRows& r;
                ~TUnlock() { r.SetLocked(false); }
            } unlock{rows};
            // Forbidden words are checked on every row, blacklisted ones included, and pump() runs
            // before each check.
            for (int i = 0; i < rows.Count(); ++i) {
                pump();
                const TExcelSmsRow& r = rows.Row(i);
                const TSendOutcome o = forbiddenWords(SmsTrim(r.scon),
                                                      QStringLiteral("手机号码:") + r.sphone + QStringLiteral(","));
                if (o == TSendOutcome::FocusText) {
                    FocusRow = i;
                    enableSendButtons(true);
                    return o;
                }
                // Any outcome other than Done or FocusText is passed back to the caller unchanged.
                if (o != TSendOutcome::Done) {
                    enableSendButtons(true);
                    return o;
                }
            }
            // The batch number is the current time to the second.
            BatchNum = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            ScheduleText.clear();
            // Folder 1 is used when sending; ExcelDraft stores into folder 3.
            if (!excelStore(rows, in, 1)) {
                enableSendButtons(true);
                return TSendOutcome::StoreFailed;
            }
            excelSendStored();
            return TSendOutcome::Done;
        },
        [this, &rows] {
            rows.SetLocked(false);
            enableSendButtons(true);
        });
}

TSendOutcome TSmsPipeline::ExcelDraft(TExcelSmsRows& rows, const TComposeInput& in)
{
    FocusRow = -1;
    return guardedRun(
        QStringLiteral("cxButton11Click"),
        [&] {
            if (rows.IsEmpty())
                return TSendOutcome::Stopped;
            enableSendButtons(false);
            rows.SetLocked(true);
            // A draft skips the empty-text, blacklist, page-limit and forbidden-word checks and
            // only stores.
            const bool ok = excelStore(rows, in, 3);
            rows.SetLocked(false);
            if (h_.RefreshInfoCount)
                h_.RefreshInfoCount();
            // excelStore hides the progress only on failure, so it is hidden here in both cases.
            if (h_.HideProgress)
                h_.HideProgress();
            enableSendButtons(true);
            return ok ? TSendOutcome::Done : TSendOutcome::StoreFailed;
        },
        [this, &rows] {
            rows.SetLocked(false);
            enableSendButtons(true);
        });
}

// --- import -------------------------------------------------------------------------

void TExcelSmsImport::Load(const TSheetReader& reader)
{
    Columns.clear();
    RangeStartsAtA = 1;
    const TUsedRange u = reader.usedRange();
    if (u.isEmpty())
        return;
    // Example: a used range from B to D has lastCol 4 but only 3 columns, so it does not begin at
    // A and the value is 2.
    RangeStartsAtA = u.colCount() == u.lastCol ? 1 : 2;
    // Items start at column 1 even when the used range starts later, so each item's Column is its
    // real sheet column.
    for (int c = 1; c <= u.lastCol; ++c) {
        TExcelSmsColumn col;
        col.Caption = QStringLiteral("F") + QString::number(c);
        col.FirstValue = reader.text(u.firstRow, c);
        // The second value is read only when the used range has more than one row.
        col.SecondValue = u.firstRow + 1 <= u.lastRow ? reader.text(u.firstRow + 1, c) : QString();
        col.Column = c;
        Columns << col;
    }
}

bool TExcelSmsImport::SetField(int item, int field, QString* message)
{
    if (item < 0 || item >= Columns.size())
        return false;
    // Clearing a mapping to efNone never conflicts; only a real field must be unique across items.
    if (field != efNone)
        for (int i = 0; i < Columns.size(); ++i)
            if (i != item && Columns[i].Field == field) {
                if (message)
                    *message = QStringLiteral("您所选的数据库字段已经与其它的EXCEL字段对应！");
                return false;
            }
    Columns[item].Field = field;
    return true;
}

void TExcelSmsImport::SetChecked(int item, bool on)
{
    if (item < 0 || item >= Columns.size())
        return;
    Columns[item].Checked = on;
    if (!on)
        Columns[item].Field = efNone;
}

TExcelSmsImport::TCheck TExcelSmsImport::Check(int* item) const
{
    bool any = false;
    // The first checked item without a mapping is reported; if no item is checked, the result is
    // NoneChecked.
    for (int i = 0; i < Columns.size(); ++i) {
        if (!Columns[i].Checked)
            continue;
        any = true;
        if (Columns[i].Field == efNone) {
            if (item)
                *item = i;
            return TCheck::Unmapped;
        }
    }
    return any ? TCheck::Ok : TCheck::NoneChecked;
}

QDateTime ExcelSmsCellTime(const TSheetCell& cell)
{
    if (cell.isDate())
        return cell.toDateTime();
    if (cell.kind != TCellKind::Text)
        return QDateTime();
    const QString t = cell.text.trimmed();
    // Forms are tried in order: with seconds, with minutes, date only. A date alone gives
    // midnight, and text matching none gives no schedule.
    for (const QString& form : {TimeForm, QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime d = QDateTime::fromString(t, form);
        if (d.isValid())
            return d;
    }
    return QDateTime();
}

QList<TExcelSmsRow> TExcelSmsImport::ReadRows(const TSheetReader& reader, bool titleRow, int* skipped,
                                              QString* error) const
{
    // col is indexed by field code; 0 means the field is unmapped, since sheet columns start at 1.
    int col[3] = {0, 0, 0};
    for (const TExcelSmsColumn& c : Columns)
        if (c.Checked && c.Field >= efPhone && c.Field <= efTime)
            col[c.Field] = c.Column;
    QList<TExcelSmsRow> out;
    int skip = 0;
    bool title = titleRow;
    const bool read = reader.readRows([&](const TSheetRow& r) {
        // With a title row, only the first row read is skipped.
        if (title) {
            title = false;
            return true;
        }
        const QString number = col[efPhone] ? r.text(col[efPhone]).trimmed() : QString();
        QString text = col[efContent] ? r.text(col[efContent]).trimmed() : QString();
        // A missing number or text, or a number that is neither mobile nor PHS, skips the row and
        // counts it.
        if (number.isEmpty() || text.isEmpty() || (!IsMobilePhone(number) && !IsPhsPhone(number))) {
            ++skip;
            return true;
        }
        text = CharsLeft(text, number.startsWith(QLatin1Char('0')) ? LoginState().SmsSizeT : LoginState().LongSmsSize);
        TExcelSmsRow row{number, text, QDateTime()};
        // The time is read only when it is mapped; a cell that cannot be read as a time leaves the
        // row with no schedule.
        if (col[efTime])
            row.sdate = ExcelSmsCellTime(r.cell(col[efTime]));
        out << row;
        return true;
    });
    // When the reader fails, rows gathered so far are discarded and the skip count is reset, so
    // the caller sees only the error.
    if (!read) {
        out.clear();
        skip = 0;
        if (error)
            *error = reader.errorText();
    }
    if (skipped)
        *skipped = skip;
    return out;
}

// --- new-message dialog ------------------------------------------------------------

QStringList ExcelSplitNumbers(const QString& memo)
{
    // A separator is any run of commas, spaces or control characters, so "a, b\r\nc" gives three
    // numbers.
    static const QRegularExpression sep(QStringLiteral("[,\\x00-\\x20]+"));
    return memo.trimmed().split(sep, Qt::SkipEmptyParts);
}

QString ExcelBadNumber(const QStringList& numbers, QString* message)
{
    for (const QString& raw : numbers) {
        const QString n = raw.trimmed();
        // A number beginning with '0' must pass the PHS check and any other must pass the mobile
        // check; the first failure is returned trimmed.
        if (n.startsWith(QLatin1Char('0'))) {
            if (!IsPhsPhone(n)) {
                if (message)
                    *message = QStringLiteral("小灵通号码:") + n + QStringLiteral("为非法号码！");
                return n;
            }
        } else if (!IsMobilePhone(n)) {
            if (message)
                *message = QStringLiteral("手机号码:") + n + QStringLiteral("为非法号码！");
            return n;
        }
    }
    return QString();
}
