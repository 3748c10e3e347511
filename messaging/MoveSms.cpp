/*
 * Moves or copies one SMS between the inbox, named by folder 0, and the send-side folders, where a
 * message row in TSendSmsList owns its recipient rows in TSendSmsPhoneList. MoveOrCopySms picks
 * one of three copy helpers by the source and target folders. For a move it then deletes the
 * source rows, or for a send-to-send move it only re-points the folder. Every statement goes
 * through run, which throws EDbError on failure, and all of them run inside one RunUserWrite.
 */
#include "messaging/MoveSms.h"
#include "core/Public.h"

#include "core/CodeSets.h"
#include "core/Schema.h"
#include "core/UserWrite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Thrown when an insert-select copied no row, meaning the source row named by its id no longer
// exists.
const QString MessageGoneText = QStringLiteral("该短信已不存在（可能已被删除或转移），未能转移或复制。");

QVariant lastId(QSqlQuery& q)
{
    // Id of the row the last insert created; an invalid id is refused rather than used as the
    // parent of new recipient rows.
    const QVariant id = q.lastInsertId();
    if (!id.isValid())
        throw EDbError(UserWriteFailedText);
    return id;
}

void run(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    q.prepare(sql);
    // Values bind by position: values[0] to :a1, values[1] to :a2, so a placeholder written twice
    // needs its value twice.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QStringLiteral(":a%1").arg(i + 1), values[i]);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()));
}

// Inbox row -> a send-side message with the sender as its one recipient.
void copyInboxToSend(QSqlQuery& q, int target, int recId)
{
    // The received time fills both the send time and the schedule time, and the type is set to a
    // fixed literal.
    run(q,
        "insert into TSendSmsList (FFolderId, FServiceCode, FSmsText, FSendTime, FSmsType, FSchTime, FRuleSign,"
        " FSequenceId, FIsDynamic, FDynSchTime, FSMSIDFrom, FMobListCount)"
        " select :a1, FServiceCode, FSmsText, FRecTime, '短信', FRecTime, FRuleSign, FSequenceId, FIsDynamic,"
        " FDynSchTime, FSMSIDFrom, FMobListCount from TRecSmsList where FRSLId = :a2",
        {target, recId});
    // Checked before lastId: a gone inbox row makes the select copy nothing, and lastInsertId
    // would then name no new message.
    if (q.numRowsAffected() != 1)
        throw EDbError(MessageGoneText);
    const QVariant newId = lastId(q);
    // The sender's name and number become the new message's only recipient, with customer id 0.
    run(q,
        "insert into TSendSmsPhoneList (FSmsId, FCustomerId, FCustomerName, FMobilephone)"
        " select :a1, 0, FContactName, FMobilephone from TRecSmsList where FRSLId = :a2",
        {newId, recId});
}

// The acted-on recipient of a send-side message -> an inbox row.
void copyRecipientToInbox(QSqlQuery& q, int recipientId)
{
    // Only the one recipient and its message are read. The new inbox row is unread (FIsRead 0),
    // with blank province and city and reset rule, sequence and dynamic fields.
    run(q,
        "insert into TRecSmsList (FServiceCode, FMobilephone, FContactName, FMobileProvince, FMobileCity, FSmsText,"
        " FRecTime, FIsRead, FRuleSign, FSequenceId, FIsDynamic, FDynSchTime, FSMSIDFrom, FMobListCount)"
        " select l.FServiceCode, p.FMobilephone, p.FCustomerName, '', '', l.FSmsText, l.FSendTime, 0, 0, '', 0, '',"
        " 0, 0 from TSendSmsPhoneList p join TSendSmsList l on l.FSSLId = p.FSmsId where p.FSSPId = :a1",
        {recipientId});
    if (q.numRowsAffected() != 1)
        throw EDbError(MessageGoneText);
}

void copySendToSend(QSqlQuery& q, int target, int messageId)
{
    run(q,
        "insert into TSendSmsList (FFolderId, FServiceCode, FSmsText, FSendTime, FSmsType, FSchTime, FRuleSign,"
        " FSequenceId, FIsDynamic, FDynSchTime, FSMSIDFrom, FMobListCount)"
        " select :a1, FServiceCode, FSmsText, FSendTime, FSmsType, FSchTime, FRuleSign, FSequenceId, FIsDynamic,"
        " FDynSchTime, FSMSIDFrom, FMobListCount from TSendSmsList where FSSLId = :a2",
        {target, messageId});
    if (q.numRowsAffected() != 1)
        throw EDbError(MessageGoneText);
    const QVariant newId = lastId(q);
    // Every recipient is copied under the new id in FSSPId order, so the copy lists them as the
    // source did.
    run(q,
        "insert into TSendSmsPhoneList (FSmsId, FCustomerId, FCustomerName, FMobilephone)"
        " select :a1, FCustomerId, FCustomerName, FMobilephone from TSendSmsPhoneList where FSmsId = :a2"
        " order by FSSPId",
        {newId, messageId});
}

} // namespace

void MoveOrCopySms(QSqlDatabase db, int mode, int source, int target, int messageId, int recipientId)
{
    // Same folder: nothing to move or copy, and no write is opened.
    if (source == target)
        return;
    RunUserWrite(db, [&] {
        QSqlQuery q(db);
        const bool fromInbox = source == 0;
        const bool toInbox = target == 0;
        if (mode == msCopy) {
            if (fromInbox)
                copyInboxToSend(q, target, messageId);
            else if (toInbox)
                copyRecipientToInbox(q, recipientId);
            else
                copySendToSend(q, target, messageId);
        } else {
            if (fromInbox) {
                copyInboxToSend(q, target, messageId);
                run(q, "delete from TRecSmsList where FRSLId = :a1", {messageId});
            } else if (toInbox) {
                copyRecipientToInbox(q, recipientId);
                run(q, "delete from TSendSmsPhoneList where FSSPId = :a1", {recipientId});
                // The message goes only when the removed recipient was its last; messageId is
                // passed twice because each placeholder binds its own value.
                run(q,
                    "delete from TSendSmsList where FSSLId = :a1 and not exists"
                    " (select 1 from TSendSmsPhoneList where FSmsId = :a2)",
                    {messageId, messageId});
            } else {
                // A send-to-send move only re-points the message's folder; the row and its
                // recipients keep their ids.
                run(q, "update TSendSmsList set FFolderId = :a1 where FSSLId = :a2", {target, messageId});
            }
        }
    });
}
