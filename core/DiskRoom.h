// Room on the data folder's disk for what the programs owe. The gateway removes a received
// batch from its side when it hands it over, and the journal of owed writes may have to keep
// the whole batch at once: a receive asks for one only while the disk has room for the
// largest batch on top of the reserve every large write leaves free (a download, a copy).
#pragma once

#include "core/SmsApi.h"
#include "platform/DiskSpace.h"

#include <QString>

// The most a received batch takes in the journal: a reply read whole, each of whose
// characters is written as at most two.
inline constexpr qint64 ReceivedBatchMaxBytes = 2 * TSms_API::MaxReplyBytes + 64 * 1024;
// What a receive needs free before it asks the gateway.
inline constexpr qint64 ReceiveRoomBytes = ReceivedBatchMaxBytes + kDiskReserveBytes;

// Whether the data folder's disk has room for a receive; why: the free and needed bytes, for the error log.
bool DataDiskHasReceiveRoom(QString* why = nullptr);
// "磁盘可用空间不足（需至少NMB）": what the user reads when a receive did not ask for lack of room.
QString ReceiveRoomShortText();
