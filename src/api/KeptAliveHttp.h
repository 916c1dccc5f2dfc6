#pragma once

#include "core/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>
#include <utility>

// A small HTTP/1.1 client for the service calls of the API call thread: one request at a time per
// connection, connections kept alive per origin and reused while they are idle and open, TLS with
// the default configuration (certificate and host name checked), no redirect followed, no request
// ever sent twice. Qt's network manager answers through a thread of its own and reads plain-HTTP
// headers one byte per system call; on a call thread that is idle between calls this does the
// whole exchange on the calling thread's loop.
namespace KeptAliveHttp {

using Header = std::pair<QByteArray, QByteArray>;

struct Request {
    QUrl url;
    QByteArray method;
    QList<Header> headers; // besides Host and Content-Length, which the client writes
    QByteArray body;
    // How long the exchange may go without any byte moving. Interim answers are not the answer:
    // the final head must arrive within this time of the request leaving, however many come.
    int idleTimeoutMs = 60'000;
    // How long the whole exchange may take, however steadily its answer trickles in.
    int overallTimeoutMs = 300'000;
};

// The answer's head and body. `status` is 0 when no complete head arrived; `failed` says the
// exchange broke off (with `errorType`/`errorDescription`, as Qt's network errors name them),
// `timedOut` that it broke off because nothing moved for too long, `overran` that it broke off at
// its overall bound.
struct Response {
    int status = 0;
    QList<Header> headers;
    QByteArray body;
    bool failed = false;
    bool timedOut = false;
    bool overran = false;
    QString errorType;
    QString errorDescription;

    // The first header of that name (case-insensitive); empty when there is none.
    QByteArray header(const QByteArray &name) const;
};

// Limits checked before anything is stored.
inline constexpr qsizetype maxHeadBytes = 64 * 1024;
inline constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;

// Sends the request and reads the answer. Ends with CancellationError when `cancellation` fired;
// every other failure is reported in the response. Calls on one thread only; the thread needs a
// running event loop.
QCoro::Task<Response> send(Request request, CancellationToken cancellation = CancellationToken::none());

// Open connections kept for later calls on the calling thread (tests).
int idleConnectionCount();

} // namespace KeptAliveHttp
