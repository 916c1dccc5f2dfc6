#pragma once

#include "FakeBackend.h"

#include <QDateTime>
#include <QJsonObject>

class FakeSellerCenter;

// How the double answers the remark page's two reads, the sorting batch list and the tag pages.
// Kept in the double's state under "remarkRoutes", so that a fixture can carry it too.
struct FakeRemarkRouteOptions {
    // The service never returns more rows a page than this, whatever the request asks for.
    qint64 pageSizeCap = 500;
    // The page's total under this key ("total", "totalCount" or "count"); empty: no total.
    QString totalKey = QStringLiteral("total");
    // The page count under this key ("pages", "totalPages", "pageTotal" or "pageCount"); empty: none.
    QString pagesKey = QStringLiteral("pages");
    // Totals and counts written as JSON text ("41") instead of numbers.
    bool numbersAsText = false;
    // 401 (HTTP status) or 5001 (business code): the session is refused on these routes.
    int rejectWith = 0;
    int delayMs = 0;

    QJsonObject toJson() const;
    static FakeRemarkRouteOptions fromJson(const QJsonObject &object);
};

void setRemarkRouteOptions(FakeBackend &backend, const FakeRemarkRouteOptions &options);

// The live's batch the merchant writes remarks for in scripts/run and the end-to-end tests: one
// open TikTok batch of 40 buyers whose buyer ids are those of orders on the seller-centre double,
// which makes one of them not found and fails the write of another.
namespace FakeRemarkDemo {
inline const QString batchId = QStringLiteral("batch-remark-0");
inline const QString batchName = QStringLiteral("TikTok 今晚直播");
inline constexpr int buyerCount = 40;
// "buyer-001" … "buyer-040", in the batch's order.
QString buyerId(int number);
QString buyerName(int number);
QString notFoundBuyer();
QString failingBuyer();
// Puts the batch first among the sorting batches; every other open TikTok batch is completed.
void seed(QJsonObject &fixture, const QDateTime &now);
// The seller centre's scripted outcomes for the two buyers above.
void scriptOutcomes(FakeSellerCenter &sellerCenter);
} // namespace FakeRemarkDemo
