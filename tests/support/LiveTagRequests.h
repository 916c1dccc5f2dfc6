#pragma once

// The print request of one live comment as the print road's tests send it: viewer `shortId` of the
// demo account's TikTok room, one order on a 40 x 30 label.

#include "printing/pipeline/PrintLiveTagV3Request.h"

inline PrintLiveTagV3Request liveTagRequest(const QString &shortId = QStringLiteral("1001"),
                                            const QString &amount = QStringLiteral("1"))
{
    PrintLiveTagV3Request request;
    request.userId = QStringLiteral("10001");
    request.userRoomId = QStringLiteral("room-tt");
    request.liveRecordId = QStringLiteral("lr-1");
    request.sortBatchId = QStringLiteral("sb-1");
    PrintOrderTagV3Request tag;
    tag.orderNameId = QStringLiteral("viewer-") + shortId;
    tag.shortId = shortId;
    tag.orderName = QStringLiteral("小鹿");
    tag.amount = amount;
    tag.amountCount = 1;
    tag.danmuUserName = QStringLiteral("小鹿");
    request.orderTagList = {tag};
    request.tagSizeWidth = 40;
    request.tagSizeHeight = 30;
    request.dyRoomId = QStringLiteral("7000");
    request.printEngineVersion = kPrintEngineVersion;
    return request;
}
