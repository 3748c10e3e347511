/*
 * Turns a composed message and its recipient lists into outgoing database rows. PlanStore works
 * out, without writing, which numbers are blocked and how the text splits into pages. StoreMessage
 * then saves the optional number file and writes everything through one TSmsRowWriter transaction:
 * a row for the blocked numbers, then one row per page per contact in personalised mode, or one
 * row per page per package of numbers in bulk mode. The writer wraps each message in a savepoint,
 * so a failed message leaves no partial rows, and the run is committed once or rolled back by its
 * destructor. SetBlockedAside reuses the writer inside its own transaction to split blacklisted
 * numbers off an existing outbox row.
 */
#include "messaging/SmsStore.h"

#include "core/Public.h"
#include "platform/FileModes.h"

#include <QDir>
#include <QSet>
#include <QSqlError>
#include <QVariant>
#include <algorithm>
#include <stdexcept>

// Mobile rows are walked before PHS rows, so the number file lists mobile numbers first.
// Duplicates are not removed: a number checked twice is counted and stored twice.
TCollected Collect(const TComposeInput& in)
{
    TCollected c;
    const TBlackList& black = in.BlackList;
    // Unchecked rows are skipped entirely, so they appear in neither the kept lists nor Blocked.
    auto walk = [&](const QList<TRecipientRow>& rows, QStringList& kept) {
        for (const TRecipientRow& r : rows) {
            if (!r.Checked)
                continue;
            const QString n = RowNumber(r.Text);
            // The blacklist is tested on the extracted number, not on the row text with its name.
            if (black.Blocks(n)) {
                c.Blocked << n;
                continue;
            }
            kept << n;
            if (in.SaveNumberFile)
                c.NumberFile << n;
        }
    };
    c.Mobile.reserve(in.MobileRows.size());
    c.Phs.reserve(in.PhsRows.size());
    if (in.SaveNumberFile)
        c.NumberFile.reserve(in.MobileRows.size() + in.PhsRows.size());
    walk(in.MobileRows, c.Mobile);
    walk(in.PhsRows, c.Phs);
    // Blocked numbers are excluded, so Sendable can be 0 while Blocked is not empty (see
    // TStorePlan::AllBlocked).
    c.Sendable = c.Mobile.size() + c.Phs.size();
    return c;
}

// Throws std::runtime_error when the folder cannot be made or the file cannot be written.
// StoreMessage calls this before any database write, so such a failure leaves the database
// untouched.
QString SaveNumberFile(const QStringList& numbers, const QDateTime& now)
{
    const QString dir = AppPath() + QStringLiteral("Phone");
    if (!MakeFolders(dir))
        throw std::runtime_error(("cannot create " + dir).toStdString());
    // The name has a one-second resolution: two saves within the same second get the same path.
    const QString path = dir + QLatin1Char('/') + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".txt");
    QByteArray data;
    data.reserve(numbers.size() * 14);
    for (const QString& n : numbers)
        data += n.toUtf8() + "\r\n";
    QString why;
    if (!WriteFileWhole(path, data, &why))
        throw std::runtime_error(why.toStdString());
    return path;
}

namespace {
// Turns the query's last error into an exception, so every failed prepare or exec unwinds to the
// caller's catch.
[[noreturn]] void sqlFail(const QSqlQuery& q)
{
    throw std::runtime_error(DbErrorText(q.lastError()).toStdString());
}

} // namespace

namespace {
// Events are pumped every so many rows written, so the window keeps painting.
constexpr int PumpRows = 2 * SmsPackageSize;
} // namespace

// The statements are prepared once here and re-executed per message. Any prepare failure throws
// from the constructor, so a writer that exists has all five statements ready.
TSmsRowWriter::TSmsRowWriter(const QSqlDatabase& db, std::function<void()> pump)
    : db_(db), pump_(std::move(pump)), list_(db_), phone_(db_), numbers_(db_), savepoint_(db_), release_(db_)
{
    // The savepoint and release statements give each message its own undo point inside the run's
    // transaction.
    if (!savepoint_.prepare(QStringLiteral("SAVEPOINT sms_row")))
        sqlFail(savepoint_);
    if (!release_.prepare(QStringLiteral("RELEASE sms_row")))
        sqlFail(release_);
    if (!list_.prepare(QStringLiteral(
            "insert into TSendSmsList(FFolderId,FServiceCode,FSmsText,FSendTime,FSmsType,FSchTime,FRuleSign,"
            "FSequenceId,FIsDynamic,FDynSchTime,FSMSIDFrom,FMobListCount) values(:P_FFolderId,:P_FServiceCode,"
            ":P_FSmsText,:P_FSendTime,:P_FSmsType,:P_FSchTime,:P_FRuleSign,:P_FSequenceId,:P_FIsDynamic,"
            ":P_FDynSchTime,:P_FSMSIDFrom,:P_FMobListCount)")))
        sqlFail(list_);
    if (!phone_.prepare(QStringLiteral(
            "insert into TSendSmsPhoneList(FSmsId,FCustomerId,FCustomerName,FMobilephone,FFolderId) "
            "values(:P_FSmsId,:P_FCustomerId,:P_FCustomerName,:P_FMobilephone,:P_FFolderId)")))
        sqlFail(phone_);
    if (!numbers_.prepare(QStringLiteral("insert into TSendSmsNumbers(FSmsId,FNumbers) values(:a1,:a2)")))
        sqlFail(numbers_);
}

TSmsRowWriter::~TSmsRowWriter()
{
    // What was not committed is undone: a run is stored whole or not at all.
    if (inTxn_ && ownTxn_)
        db_.rollback();
}

// Starts the transaction lazily, on the first write. Later writes reuse it until Commit clears
// inTxn_, and a write after Commit opens a new one.
void TSmsRowWriter::begin()
{
    if (inTxn_)
        return;
    QSqlQuery q(db_);
    // With SetWait called, the wait hooks decide how long a busy database is waited for. Otherwise
    // BEGIN IMMEDIATE takes the write lock at once or fails.
    const QSqlError err = waits_ ? BeginWriteWhenDbFree(db_, wait_)
                                 : (q.exec(QStringLiteral("BEGIN IMMEDIATE")) ? QSqlError() : q.lastError());
    // A caller's open transaction is joined: its commit is the caller's (SQLite refuses a
    // nested BEGIN with its generic error).
    if (err.isValid() && IsDbBusy(err))
        throw EDbBusy(DbErrorText(err).toStdString());
    // Native code 1 is the only other error let through, and ownTxn_ then stays false. As a
    // result, Commit and the destructor neither commit nor roll back the caller's transaction.
    if (err.isValid() && err.nativeErrorCode().toInt() != 1)
        throw std::runtime_error(DbErrorText(err).toStdString());
    ownTxn_ = !err.isValid();
    inTxn_ = true;
}

qint64 TSmsRowWriter::Write(const TListRowValues& row, const QStringList& numbers, const QString& customerName)
{
    return Write(row, numbers, 0, numbers.size(), customerName);
}

qint64 TSmsRowWriter::Write(const TListRowValues& row, const QStringList& numbers, qsizetype from, qsizetype count,
                            const QString& customerName)
{
    return write(row, numbers, from, count, customerName, nullptr);
}

// The phone list gets a single row with the number "0", while the real numbers go as one joined
// string into TSendSmsNumbers.
qint64 TSmsRowWriter::WritePlaceholder(const TListRowValues& row, const QString& joinedNumbers, int numberCount)
{
    // Static so the one-element list is built once. from 0 and count 1 select exactly this entry.
    static const QStringList placeholder{QStringLiteral("0")};
    return write(row, placeholder, 0, 1, QString(), &joinedNumbers, numberCount);
}

namespace {
// An empty text is stored as '', never NULL; readers take either.
QString stored(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}
} // namespace

// Writes one list row, then one phone row for each number in [from, from + count), then the kept
// numbers if given. All of this sits between SAVEPOINT and RELEASE, so a failure anywhere undoes
// only this message and rethrows.
qint64 TSmsRowWriter::write(const TListRowValues& row, const QStringList& numbers, qsizetype from, qsizetype count,
                            const QString& customerName, const QString* kept, int keptCount)
{
    // After a row that could not be undone the transaction is gone: a further row would
    // commit on its own.
    if (broken_)
        throw std::runtime_error(DbErrorText(db_.lastError()).toStdString());
    // begin() may throw EDbBusy before anything is written; callers distinguish it from other
    // failures.
    begin();
    if (!savepoint_.exec())
        sqlFail(savepoint_);
    qint64 id = 0;
    try {
        // Positional binding follows the order of the placeholders in the insert text: index 0 is
        // :P_FFolderId, up to 11 for :P_FMobListCount.
        list_.bindValue(0, row.Folder);
        list_.bindValue(1, row.ServiceCode);
        list_.bindValue(2, row.Text);
        list_.bindValue(3, row.SendTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        list_.bindValue(4, QStringLiteral("短信"));
        list_.bindValue(5, stored(row.SchTime));
        list_.bindValue(6, 0);
        list_.bindValue(7, row.SequenceId);
        list_.bindValue(8, 0);
        list_.bindValue(9, stored(QString()));
        list_.bindValue(10, 0);
        list_.bindValue(11, row.MobListCount);
        if (!list_.exec())
            sqlFail(list_);
        // The new FSSLId links the phone and numbers rows to this list row. A non-positive id
        // means it cannot be linked, so the message is undone.
        id = list_.lastInsertId().toLongLong();
        if (id <= 0)
            throw std::runtime_error("no id for the new message row");
        // Index 3 (the number) is left unbound here because the loop rebinds it for each number,
        // while the other columns stay the same for every number row.
        phone_.bindValue(0, id);
        phone_.bindValue(1, 0);
        phone_.bindValue(2, stored(customerName));
        phone_.bindValue(4, row.Folder);
        for (qsizetype i = from; i < from + count; ++i) {
            phone_.bindValue(3, numbers.at(i));
            if (!phone_.exec())
                sqlFail(phone_);
        }
        // kept is set only by WritePlaceholder.
        if (kept) {
            numbers_.bindValue(0, id);
            numbers_.bindValue(1, *kept);
            if (!numbers_.exec())
                sqlFail(numbers_);
        }
        if (!release_.exec())
            sqlFail(release_);
    } catch (...) {
        // Half a row (a message without all its numbers) must never be committed.
        QSqlQuery undo(db_);
        // If the undo or the release fails, the transaction can no longer be trusted to hold whole
        // messages. broken_ makes every later write and Commit fail instead.
        if (!undo.exec(QStringLiteral("ROLLBACK TO sms_row")) || !undo.exec(QStringLiteral("RELEASE sms_row")))
            broken_ = true;
        throw;
    }
    // Counts the rows the message stands for: a package of 3 numbers adds 4, and a placeholder for
    // 500 numbers adds 501 although only three rows are written. Crossing PumpRows resets the
    // count and pumps events inside the open transaction.
    pending_ += 1 + int(kept ? keptCount : count);
    if (pending_ >= PumpRows) {
        pending_ = 0;
        if (pump_)
            pump_();
    }
    return id;
}

// inTxn_ and pending_ are cleared first, so the writer is idle afterwards even when this throws.
void TSmsRowWriter::Commit()
{
    if (!inTxn_)
        return;
    inTxn_ = false;
    pending_ = 0;
    // A broken run is rolled back, not committed, and reported with the connection's last error.
    if (broken_) {
        broken_ = false;
        if (ownTxn_)
            db_.rollback();
        ownTxn_ = false;
        throw std::runtime_error(DbErrorText(db_.lastError()).toStdString());
    }
    if (ownTxn_) {
        ownTxn_ = false;
        // The error text is read before rollback, which could replace the last error.
        if (!db_.commit()) {
            const QString err = DbErrorText(db_.lastError());
            db_.rollback();
            throw std::runtime_error(err.toStdString());
        }
    }
}

namespace {
void progress(const TStoreUi& ui, const QString& caption, int pos, int max)
{
    if (ui.Progress)
        ui.Progress(caption, pos, max);
}
void hide(const TStoreUi& ui)
{
    if (ui.HideProgress)
        ui.HideProgress();
}
void say(const TStoreUi& ui, const QString& text, int type)
{
    if (ui.Ask)
        ui.Ask(TMsgRecord{text, QStringLiteral("提示"), type, mbOK});
}
const QString StoringCaption = QStringLiteral("正在存储短信......");

} // namespace

// send picks the wording for a message meant to be sent (folder 1 in StoreMessage) rather than
// saved as a draft.
QString NotStoredText(int numbers, bool send)
{
    return QStringLiteral("本次") + QString::number(numbers)
           + (send ? QStringLiteral("个号码未能保存，均未发送，号码仍在列表中，请稍后重新发送。")
                   : QStringLiteral("个号码未能保存，号码仍在列表中，请稍后重新保存。"));
}

// Without a caller's list, contact ids are taken from checked rows whose row text is not
// blacklisted. The built messages are then filtered again by their own number, which may differ
// from the row's.
QList<TPersonalSms> PersonalMessages(const QSqlDatabase& db, const TComposeInput& in, const QString& logClass,
                                     QStringList* blocked)
{
    const TBlackList& black = in.BlackList;
    QList<TPersonalSms> all;
    if (in.PersonalList) {
        all = *in.PersonalList;
    } else {
        QList<int> ids;
        // Mobile ids come before PHS ids, in row order.
        for (const auto* rows : {&in.MobileRows, &in.PhsRows})
            for (const TRecipientRow& r : *rows)
                if (r.Checked && !black.Blocks(r.Text))
                    ids << r.ContactId;
        GetAllSms(db, in.Text, in.Fields, ids, all, logClass);
    }
    // The message goes to the contact's own number, which the row need not show.
    QList<TPersonalSms> out;
    out.reserve(all.size());
    for (const TPersonalSms& p : std::as_const(all)) {
        if (!black.Blocks(p.Number))
            out << p;
        else if (blocked)
            *blocked << p.Number;
    }
    return out;
}

// When nothing is checked every row counts as chosen. For example, three unchecked rows with one
// blocked give 2, while one checked row that is blocked gives 0.
int SendableRowCount(const QList<TRecipientRow>& rows, const TBlackList& black)
{
    int checked = 0, n = 0, all = 0;
    for (const TRecipientRow& r : rows) {
        const bool sendable = !black.Blocks(r.Text);
        checked += r.Checked ? 1 : 0;
        n += r.Checked && sendable ? 1 : 0;
        all += sendable ? 1 : 0;
    }
    return checked == 0 ? all : n;
}

// Requires at least one blocked number, so an empty selection is not reported as all blocked.
bool TStorePlan::AllBlocked() const
{
    return !Blocked.isEmpty() && (PersonalMode ? Personal.isEmpty() : Collected.Sendable == 0);
}

// The plan is reset first, so on a false return it holds no stale data from an earlier call. Each
// refusal is reported through ui and hides the progress. Exceptions are only logged, and false is
// returned.
bool PlanStore(const QSqlDatabase& db, const TComposeInput& in, int folder, const TStoreUi& ui, TStorePlan& plan)
{
    plan = TStorePlan{};
    try {
        plan.Collected = Collect(in);
        plan.Blocked = plan.Collected.Blocked;
        // Mode 3 is the personalised mode; every other value takes the bulk path.
        plan.PersonalMode = in.SendSmsMode == 3;
        if (!plan.PersonalMode) {
            TPageState st;
            // Bulk mode needs only the page split for both lists; no database read is made.
            if (!st.Recount(in.Text, in.Pages, int(plan.Collected.Mobile.size()), int(plan.Collected.Phs.size()))) {
                say(ui, st.Error, mtWarning);
                hide(ui);
                return false;
            }
            plan.MobilePages = st.MobilePages;
            plan.PhsPages = st.PhsPages;
            return true;
        }
        if (!ExpAnalyse(in.Text, in.Fields, 2, ui.Ask)) {
            hide(ui);
            return false;
        }
        QStringList blockedContacts;
        plan.Personal = PersonalMessages(db, in, ui.LogClass, &blockedContacts);
        // A blocked contact's number is added only if not already listed, so it is not repeated in
        // the blocked row.
        for (const QString& n : std::as_const(blockedContacts))
            if (!plan.Blocked.contains(n))
                plan.Blocked << n;
        int extra = 0;
        for (const TPersonalSms& p : std::as_const(plan.Personal)) {
            QStringList pages;
            try {
                pages = GetPersonSmsContent(p.Text, p.Number, in.Pages);
            } catch (const std::invalid_argument& e) {
                say(ui, QString::fromUtf8(e.what()), mtWarning);
                hide(ui);
                return false;
            }
            // A message of one page adds nothing; one split into three pages adds 2.
            extra += int(pages.size()) - 1;
            plan.PersonalPages << pages;
        }
        // With the caller's list the limit counts its entries. Otherwise it counts sendable
        // numbers plus extra pages: for example, 10 sendable numbers, two of whose messages take
        // two pages each, give 12.
        const int count = in.PersonalList ? int(plan.Personal.size()) : plan.Collected.Sendable + extra;
        // Only folder 1 is limited.
        if (folder == 1 && count > in.PersonalLimit) {
            say(ui, in.PersonalLimitText, mtWarning);
            hide(ui);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        WriteErrorLog(ui.LogClass + QStringLiteral(".SendSmsStoreData all Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(ui.LogClass + QStringLiteral(".SendSmsStoreData all Error "));
    }
    return false;
}

// Returns false without any message when the trimmed text is empty. When a plan is given,
// PlanStore is not called, so the caller must pass a plan made for the same input and folder.
bool StoreMessage(const QSqlDatabase& db, const TComposeInput& in, int folder, const QString& schTime,
                  const TStoreUi& ui, TStoreResult& out, const TStorePlan* given)
{
    out.Clear();
    const QString text = SmsTrim(in.Text);
    if (text.isEmpty())
        return false;
    // A maximum of 0 shows the progress without a known length until the real counts are known.
    progress(ui, StoringCaption, 0, 0);
    TStorePlan planned;
    if (!given && !PlanStore(db, in, folder, ui, planned))
        return false;
    const TStorePlan& plan = given ? *given : planned;
    try {
        const TCollected& c = plan.Collected;
        const QStringList& blocked = plan.Blocked;
        out.SendableCount = c.Sendable;
        out.PersonalMode = plan.PersonalMode;
        // A missing sequence id is stored as "1" in personalised rows and the blocked row. Bulk
        // rows choose their own below.
        const QString rowSequence = in.SequenceId.isEmpty() ? QStringLiteral("1") : in.SequenceId;
        auto rowValues = [&](int f, const QString& smsText, const QString& seq) {
            TListRowValues v;
            v.Folder = f;
            v.ServiceCode = in.ServiceCode;
            v.Text = smsText;
            v.SchTime = schTime;
            v.SequenceId = seq;
            v.MobListCount = in.MobListCount;
            return v;
        };
        const QList<TPersonalSms>& personal = plan.Personal;
        const QList<QStringList>& personalPages = plan.PersonalPages;
        const QStringList& mobilePages = plan.MobilePages;
        const QStringList& phsPages = plan.PhsPages;

        // The file is written before the database, and its path survives a failed store (see the
        // recovery below).
        if (in.SaveNumberFile)
            out.NumberFilePath = SaveNumberFile(c.NumberFile);

        // The count told to the user: personal messages in personalised mode, sendable numbers
        // otherwise. Pages are not counted.
        const int notStored = out.PersonalMode ? int(personal.size()) : c.Sendable;
        try {
            // Declared inside this try, so its destructor rolls back an uncommitted run before the
            // catch below runs.
            TSmsRowWriter w(db, ui.Pump);
            TDbWaitHooks wait;
            wait.Pump = ui.Pump;
            // While the database is busy, the progress shows the time waited against its bound.
            wait.Waiting = [&ui](int waited, int bound) { progress(ui, DbWaitingText(waited, bound), waited, bound); };
            w.SetWait(wait);
            // All blocked numbers go into one row in folder 5 with the whole trimmed text. It is
            // written first, in the same transaction as the messages.
            if (!in.BlackList.IsEmpty() && !blocked.isEmpty())
                out.BlockedRowId = w.Write(rowValues(5, text, rowSequence), blocked);

            if (out.PersonalMode) {
                progress(ui, StoringCaption, 0, int(personal.size()));
                try {
                    // Each page of each contact becomes its own row with that contact's single
                    // number and name.
                    for (int i = 0; i < personal.size(); ++i) {
                        const TPersonalSms& p = personal.at(i);
                        for (const QString& page : personalPages.at(i)) {
                            const qint64 id = w.Write(rowValues(folder, page, rowSequence), {p.Number}, p.Name);
                            out.Personal.append(TStoredRow{id, page, p.Number, 1, false, {}});
                        }
                        progress(ui, StoringCaption, i + 1, int(personal.size()));
                    }
                } catch (const std::exception& e) {
                    const QString msg = QString::fromUtf8(e.what());
                    WriteErrorLog(ui.LogClass + ui.PersonalLogText + msg);
                    throw;
                }
                // Counts stored rows, so a contact with two pages counts twice.
                out.ExpectedCount = int(out.Personal.size());
                w.Commit();
                return true;
            }

            // The progress maximum is the number of page-and-number pairs over both lists.
            const int total = int(mobilePages.size() * c.Mobile.size() + phsPages.size() * c.Phs.size());
            int done = 0;
            auto bulk = [&](const QStringList& pages, const QStringList& numbers, QList<TStoredRow>& rows,
                            const QString& logText) {
                out.ExpectedCount += int(pages.size() * numbers.size());
                // A list at or above BigSendThreshold numbers is stored as placeholder rows with
                // the numbers kept aside. Below it, each number gets its own phone row.
                const bool big = numbers.size() >= BigSendThreshold;
                // The packages are the same for every page: joined once.
                struct Package { qsizetype from, count; QString joined; };
                QList<Package> packages;
                // Splits the numbers into consecutive packages of at most SmsPackageSize. With a
                // size of 2, five numbers give packages from 0 (2), from 2 (2) and from 4 (1).
                for (qsizetype p = 0; p < numbers.size(); p += SmsPackageSize) {
                    Package k{p, std::min<qsizetype>(SmsPackageSize, numbers.size() - p), QString()};
                    k.joined.reserve(k.count * (numbers.at(p).size() + 1));
                    for (qsizetype i = p; i < p + k.count; ++i) {
                        if (i > p)
                            k.joined += QLatin1Char(',');
                        k.joined += numbers.at(i);
                    }
                    packages.append(std::move(k));
                }
                for (const QString& page : pages) {
                    for (const Package& k : packages) {
                        // The form's sequence id wins. Otherwise a big package records its number
                        // count and a small one "1".
                        const QString seq = !in.SequenceId.isEmpty() ? in.SequenceId
                                            : big                    ? QString::number(k.count)
                                                                     : QStringLiteral("1");
                        try {
                            const qint64 id =
                                big ? w.WritePlaceholder(rowValues(folder, page, seq), k.joined, int(k.count))
                                    : w.Write(rowValues(folder, page, seq), numbers, k.from, k.count);
                            rows.append(TStoredRow{id, page, k.joined, int(k.count), false, {}});
                        } catch (const std::exception& e) {
                            const QString msg = QString::fromUtf8(e.what());
                            if (ui.LogPackageFailures)
                                WriteErrorLog(ui.LogClass + logText + msg);
                            throw;
                        }
                        // Progress advances by numbers, not rows, matching total.
                        done += int(k.count);
                        progress(ui, StoringCaption, done, total);
                    }
                }
            };
            bulk(mobilePages, c.Mobile, out.Mobile, ui.MobileLogText);
            bulk(phsPages, c.Phs, out.Phs, ui.PhsLogText);
            w.Commit();
            return true;
        } catch (const std::exception& e) {
            // Nothing of this store is kept (the writer undoes it): nothing is sent, nothing is lost.
            const QString why = QString::fromUtf8(e.what());
            // folder 1 is treated as a send, any other folder as a save.
            const QString lost = NotStoredText(notStored, folder == 1);
            WriteErrorLog(ui.LogClass + QStringLiteral(".SendSmsStoreData ") + why + QLatin1Char(' ') + lost);
            // The number file was already written, so its path is kept while every other result is
            // cleared.
            const QString keptFile = out.NumberFilePath;
            out.Clear();
            out.NumberFilePath = keptFile;
            out.StoreError = why;
            // A busy database is told apart from other failures by the exception type that begin()
            // throws.
            out.StoreBusy = dynamic_cast<const EDbBusy*>(&e) != nullptr;
            hide(ui);
            if (ui.SayNotStored)
                say(ui, why + QLatin1Char('\r') + lost, mtError);
            return false;
        }
    } catch (const std::exception& e) {
        WriteErrorLog(ui.LogClass + QStringLiteral(".SendSmsStoreData all Error ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteErrorLog(ui.LogClass + QStringLiteral(".SendSmsStoreData all Error "));
    }
    return false;
}

// Splits blocked numbers off an existing row within one transaction, and Done is true only once it
// is committed. With no blocked number nothing is written, and all numbers stay sendable.
TBlockedAside SetBlockedAside(QSqlDatabase db, qint64 rowId, const QStringList& numbers, const TBlackList& black,
                              const TDbWaitHooks& wait)
{
    TBlockedAside r;
    QStringList blocked;
    r.Sendable = black.Sendable(numbers, &blocked);
    if (blocked.isEmpty()) {
        r.Done = true;
        return r;
    }
    // The transaction is opened here, with the caller's wait hooks, so the writer below joins it
    // instead of starting its own.
    const QSqlError begun = BeginWriteWhenDbFree(db, wait);
    // A failure to begin leaves nothing changed; the cleared Sendable keeps the caller from
    // sending.
    if (begun.isValid()) {
        r.Busy = IsDbBusy(begun);
        r.Sendable.clear();
        WriteErrorLog(QStringLiteral("SetBlockedAside Error ") + DbErrorText(begun));
        return r;
    }
    auto run = [&db](QSqlQuery& q) {
        if (!q.exec())
            sqlFail(q);
    };
    try {
        // When every number is blocked, the whole row moves to folder 5 and none of its numbers
        // are rewritten.
        if (r.Sendable.isEmpty()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("update TSendSmsList set FFolderId=:a1 where FSSLId=:a2"));
            q.bindValue(QStringLiteral(":a1"), 5);
            q.bindValue(QStringLiteral(":a2"), rowId);
            run(q);
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select FServiceCode,FSmsText,FSchTime,FSequenceId,FMobListCount from TSendSmsList "
                                     "where FSSLId=:a1"));
            q.bindValue(QStringLiteral(":a1"), rowId);
            run(q);
            if (!q.next())
                throw std::runtime_error("the outbox row is gone");
            TListRowValues v;
            v.Folder = 5;
            v.ServiceCode = q.value(0).toString();
            v.Text = q.value(1).toString();
            v.SchTime = q.value(2).toString();
            v.MobListCount = q.value(4).toInt();
            // A long SMS keeps its units; an SMS row of its own is one message a number.
            v.SequenceId = v.MobListCount == 2 ? q.value(3).toString() : QStringLiteral("1");
            // The select is finished before the writer runs statements on the same connection.
            q.finish();
            // Its Commit only clears the writer's state, because the transaction belongs to this
            // function. If Write throws, the catch below rolls back.
            TSmsRowWriter w(db);  // joins this transaction
            r.BlockedRowId = w.Write(v, blocked);
            w.Commit();
            QSqlQuery del(db);
            // The comparison uses trimmed stored numbers, so a number saved with surrounding
            // blanks is still removed.
            del.prepare(QStringLiteral("delete from TSendSmsPhoneList where FSmsId=:a1 and trim(FMobilephone)=:a2"));
            for (const QString& n : std::as_const(blocked)) {
                del.bindValue(QStringLiteral(":a1"), rowId);
                del.bindValue(QStringLiteral(":a2"), n);
                run(del);
            }
            // A big send's row keeps its numbers beside its placeholder.
            QSqlQuery kept(db);
            kept.prepare(QStringLiteral("update TSendSmsNumbers set FNumbers=:a1 where FSmsId=:a2"));
            // Updates no row when the original row has no kept numbers. The statement still
            // succeeds.
            kept.bindValue(QStringLiteral(":a1"), r.Sendable.join(QLatin1Char(',')));
            kept.bindValue(QStringLiteral(":a2"), rowId);
            run(kept);
        }
        if (!db.commit())
            throw std::runtime_error(DbErrorText(db.lastError()).toStdString());
    } catch (const std::exception& e) {
        db.rollback();
        WriteErrorLog(QStringLiteral("SetBlockedAside Error ") + QString::fromUtf8(e.what()));
        r.Sendable.clear();
        r.BlockedRowId = 0;
        return r;
    }
    r.Done = true;
    return r;
}
