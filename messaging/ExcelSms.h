// Spreadsheet SMS: rows of a number with a text and a schedule time of its own,
// their page count, and the column mapping and record rules of the import.
// The store and send run through TSmsPipeline (SmsSend.h).
#pragma once

#include "core/BlackList.h"
#include "messaging/PageSplit.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TSheetReader;
struct TSheetCell;

struct TExcelSmsRow {
    QString sphone;
    QString scon;
    QDateTime sdate;  // invalid: no schedule time
};

// dxMemData1: the rows behind the grid, kept in memory only.
class TExcelSmsRows : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { ColPhone = 0, ColCon = 1, ColDate = 2 };
    static constexpr int PhoneWidth = 20;

    explicit TExcelSmsRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Width of scon in GBK bytes; a longer text is cut on a whole character. 0: no limit.
    void SetConWidth(int gbkBytes) { conWidth_ = gbkBytes; }
    int ConWidth() const { return conWidth_; }
    QString FitCon(const QString& text) const;

    const QList<TExcelSmsRow>& Rows() const { return rows_; }
    const TExcelSmsRow& Row(int i) const { return rows_[i]; }
    int Count() const { return int(rows_.size()); }
    bool IsEmpty() const { return rows_.isEmpty(); }

    // Appends in one batch (one model signal for all of them).
    void Append(const QList<TExcelSmsRow>& rows);
    void RemoveRowAt(int row);
    // Removes the given rows (any order, repeats allowed), from the last to the first.
    void RemoveRowsAt(QList<int> rows);
    void Clear();
    void SetDate(int row, const QDateTime& time);
    void SetAllDates(const QDateTime& time);

    // While a store or a send runs nothing is edited.
    void SetLocked(bool on) { locked_ = on; }
    bool Locked() const { return locked_; }

private:
    QList<TExcelSmsRow> rows_;
    int conWidth_ = 0;
    bool locked_ = false;
};

// Text of a schedule time as the grid shows and the gateway takes it.
QString ExcelSmsTimeText(const QDateTime& t);

// Page options of the form: the mobile page is LongSmsSize, the PHS page SmsSizeT, no signature.
TPageOptions ExcelPageOptions(int tagIndex);
// GetPersonSmsContent: the pages of one row. Throws std::invalid_argument when no room is left on a page.
QStringList ExcelPersonSmsContent(const QString& text, const QString& number, int tagIndex);
// Pages the store writes for a row: a text within its length is one page as it stands,
// without a tag; a longer one its pages. Every page trimmed. Throws as above.
QStringList ExcelStorePages(const TExcelSmsRow& row, int tagIndex);
// The rows a send reaches: those whose number is not blacklisted, in grid order.
QList<TExcelSmsRow> ExcelSendableRows(const QList<TExcelSmsRow>& rows, const TBlackList& black);
// GetSmsCount: the pages of all rows; -1 with the reason when no room is left on a page.
int ExcelSmsCount(const QList<TExcelSmsRow>& rows, int tagIndex, QString* error = nullptr);
// "共有" + n + "条短信"
QString ExcelTotalText(int count);
inline constexpr int ExcelSmsLimit = 500;

// Summary texts of a send (log and status; the information box); rows whose outcome
// never came back are named apart.
QString ExcelSummaryLogText(int succeeded, int failed, int unknown = 0);
QString ExcelSummaryMessageText(int succeeded, int failed, int unknown = 0);

// --- import ("Excel导入") ---------------------------------------------------

// Mapping codes of a column.
enum TExcelSmsField { efNone = -1, efPhone = 0, efContent = 1, efTime = 2 };
inline const QStringList ExcelSmsFieldCaptions = {QStringLiteral("手机/小灵通号码"), QStringLiteral("短信内容"),
                                                  QStringLiteral("定时时间")};

struct TExcelSmsColumn {
    QString Caption;      // "F" + column number
    QString FirstValue;   // first row of the used range
    QString SecondValue;  // second row of the used range
    int Column = 0;       // real column of the sheet, from 1
    bool Checked = false;
    int Field = efNone;
};

class TExcelSmsImport {
public:
    // The items of the active sheet: one per column from A to the last used one.
    void Load(const TSheetReader& reader);
    QList<TExcelSmsColumn> Columns;
    // 1 when the used range begins in column A, else 2.
    int RangeStartsAtA = 1;

    // Maps an item; false with the message when another item carries that field.
    bool SetField(int item, int field, QString* message);
    void SetChecked(int item, bool on);  // unchecking clears the mapping

    enum class TCheck { Ok, Unmapped, NoneChecked };
    // The first checked item without mapping (its index in *item), or none checked.
    TCheck Check(int* item) const;

    // Records of the active sheet by the mapping, read at each column's real position.
    // Rows without number or text, or with a number that is neither mobile nor PHS, are
    // skipped; texts are cut to SmsSizeT (PHS) or LongSmsSize characters. A file found
    // damaged gives no rows and the reader's message in *error.
    QList<TExcelSmsRow> ReadRows(const TSheetReader& reader, bool titleRow, int* skipped = nullptr,
                                 QString* error = nullptr) const;
};

// A time cell: date and date-time cells as they are, texts in the program's date-time
// forms; anything else gives an invalid time.
QDateTime ExcelSmsCellTime(const TSheetCell& cell);

// --- new-message dialog -------------------------------------------------------

// The numbers of the memo, split at commas and blanks; empty items dropped.
QStringList ExcelSplitNumbers(const QString& memo);
// FilterPhone: the first bad number and its message; empty when all pass.
QString ExcelBadNumber(const QStringList& numbers, QString* message);
