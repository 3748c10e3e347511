/*
 * Checks the data disk's room for a receive and words its shortage.
 */
#include "core/DiskRoom.h"

#include "core/Public.h"

bool DataDiskHasReceiveRoom(QString* why)
{
    const qint64 free = FreeDiskBytes(AppPath());
    if (why)
        *why = QStringLiteral("%1 bytes free, %2 needed").arg(free).arg(ReceiveRoomBytes);
    return LeavesFree(free, ReceivedBatchMaxBytes);
}

QString ReceiveRoomShortText()
{
    // Rounds up to whole MB: 3 MB plus one byte shows 4MB.
    return NoDiskSpaceText
           + QStringLiteral("（需至少%1MB）").arg((ReceiveRoomBytes + 1024 * 1024 - 1) / (1024 * 1024));
}
