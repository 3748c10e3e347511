// Paging, search, counts and statements of the message-folder frame. Pages are
// fetched by key (FSSPId on the send side, FRSLId in the inbox), newest first,
// never by counting rows from the start of the folder.
#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// Keyset paging of the message-folder frame.
struct TSmsPaging {
    int CurrentPage = 0;
    int PageCount = 0;
    int LastPageRows = 0;
    int TotalRows = 0;
    qint64 FirstKey = 0;
    qint64 LastKey = 0;
    int Mode = 0;
};

// The folder open in the message-folder frame and its paging: the main window's
// folder tree chooses the folder, the frame pages through it.
struct TSmsFolderState {
    int FolderId = 0;  // SmsFolder code
    TSmsPaging Paging;
};
TSmsFolderState& SmsFolderState();
void ResetSmsFolderState();

// The page size as a number ("500").
int SmsPageSize();

// Search inputs; ignored in browse mode.
struct TSmsFilter {
    bool Search = false;
    QDate From, To;
    int Column = 0;  // 0 "短信内容" (FSmsText), 1 "手机号" (FMobilephone)
    QString Text;    // matched as "%" + trimmed text + "%"
};

// One fetched page: the rows in the order shown and its key bounds.
struct TSmsPage {
    QStringList Columns;
    QList<QVariantList> Rows;
    qint64 FirstKey = 0;  // largest key on the page
    qint64 LastKey = 0;   // smallest key on the page
    int column(const QString& name) const { return int(Columns.indexOf(name)); }
};

// Columns of a page of the folder (inbox or send side).
const QStringList& SmsPageColumns(int folder);
// The paging key column of the folder.
QString SmsKeyColumn(int folder);

// "当前共有%s条数据，共分%s页", "当前第%s页", "共选择%s行".
QString SmsCountLabel(int total, int pages);
QString SmsPageLabel(int page);
QString SmsSelectionLabel(int rows);

// Page arithmetic after a count: PageCount, LastPageRows, CurrentPage := 1, TotalRows.
void SmsPageArithmetic(TSmsPaging& paging, int total, int pageSize = SmsPageSize());

class TSmsFolderPager {
public:
    explicit TSmsFolderPager(QSqlDatabase db, int pageSize = SmsPageSize()) : db_(db), p_(pageSize) {}
    // Rows counted for the folder (or search): a large folder is read along the
    // recipient key, a small one through its messages. -1: not known (small).
    void SetRowsHint(int rows) { rowsHint_ = rows; }
    static constexpr int DenseFolderRows = 20000;

    // All throw EDbError with the database's text.
    TSmsPage First(int folder, const TSmsFilter& f) const;
    TSmsPage Next(int folder, const TSmsFilter& f, qint64 lastKey) const;
    TSmsPage Previous(int folder, const TSmsFilter& f, qint64 firstKey) const;
    // Jump from paging.CurrentPage to page n (first, last, forward or back).
    TSmsPage Jump(int folder, const TSmsFilter& f, const TSmsPaging& paging, int n) const;
    // The last page: its LastPageRows oldest rows, oldest first.
    TSmsPage Last(int folder, const TSmsFilter& f, int lastPageRows) const;
    // Every row of the folder, newest first, no filter.
    TSmsPage All(int folder) const;
    // Recipient rows of a send-side folder, TRecSmsList rows of the inbox.
    int Count(int folder, const TSmsFilter& f) const;

    // Browse or search fetch of page 1 with its count: sets the paging state.
    TSmsPage Open(int folder, const TSmsFilter& f, TSmsPaging& paging) const;

private:
    TSmsPage fetch(int folder, const TSmsFilter& f, const QString& keyCond, qint64 key, bool ascending, int limit,
                   int offset, bool reverse) const;
    QSqlDatabase db_;
    int p_;
    int rowsHint_ = -1;
};

// Numbers of the whole message (FSmsId = messageId), trimmed, in stored order; for a
// big send's placeholder row ("0") the numbers kept beside it.
QStringList SmsMessageNumbers(QSqlDatabase db, qint64 messageId);
// True when the message was handed to the gateway and its outcome never came back.
bool SmsOutcomeUnknown(QSqlDatabase db, qint64 messageId);
// Marks an inbox row read. A user's write (core/UserWrite.h): throws EUserWriteRefused.
void MarkSmsRead(QSqlDatabase db, qint64 recId);
// Delete: trash (4) empties the whole trash; 1, 2, 3, 5 move each selected message
// (by FSSLId) to the trash; the inbox deletes the selected rows (by FRSLId). One user's
// write: either every statement holds or none. Throws EUserWriteRefused.
void DeleteSms(QSqlDatabase db, int folder, const QList<qint64>& ids);
