/*
 * Plays the TikTok and Shopee seller centres over one local TLS server, telling them apart by the
 * Host header. A request enters handle(), which deals with control commands, sign-in and the HTML
 * pages and passes "/api/" paths to api(). Signing in stores a token that later requests bring
 * back as a cookie. Remark writes change the shared order list, and a per-buyer script can make
 * them wait, fail, break off or be held. Tests steer the same state through the C++ methods or by
 * posting to "/__control". listen() must come before chromiumFlags(), which needs the port.
 */
#include "FakeSellerCenter.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslKey>
#include <QUrlQuery>
#include <QUuid>

namespace {
// Used both to publish the Shopee host names and to recognise them, so a region missing here is
// not served as a seller centre.
const QStringList kRegions = {QStringLiteral("SG"), QStringLiteral("MY"), QStringLiteral("TH"), QStringLiteral("VN"),
                              QStringLiteral("PH"), QStringLiteral("ID"), QStringLiteral("KH")};
const QByteArray kCookieName = "sc_session";

// "no-store" makes the browser ask again on each visit, so a changed login or shop shows at once
// instead of an old copy.
HttpResponse html(const QString &body, int status = 200)
{
    HttpResponse response;
    response.status = status;
    response.body = body.toUtf8();
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html; charset=utf-8"));
    response.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
    return response;
}

HttpResponse json(const QJsonObject &object, int status = 200)
{
    HttpResponse response = HttpResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
    response.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-store"));
    return response;
}

// Matches the name together with its '=', so a cookie whose name merely begins the same way is not
// taken. Gives an empty value when the cookie is absent.
QByteArray cookieValue(const HttpRecordedRequest &request, const QByteArray &name)
{
    for (const QByteArray &part : request.header("Cookie").split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.startsWith(QByteArray(name + '=')))
            return trimmed.mid(name.size() + 1);
    }
    return {};
}

QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// %1 is the platform title and %2 the order list path. Other percent signs in the styles are not
// followed by a digit, so arg() leaves them alone.
const char kSignInPage[] = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>%1 Seller Center · Sign in</title>
<style>body{font-family:sans-serif;background:#f4f5f7;margin:0}main{width:360px;margin:120px auto;background:#fff;padding:32px;border-radius:8px;box-shadow:0 2px 8px #0002}
input{display:block;width:100%;box-sizing:border-box;margin:8px 0 16px;padding:8px}button{width:100%;padding:10px;background:#fe2c55;color:#fff;border:0;border-radius:4px}</style></head>
<body><main><h2>%1 Seller Center</h2><p>Sign in to manage your shop</p>
<form method="post" action="/login"><label>Account<input name="user" value=""></label><label>Password<input name="password" type="password" value=""></label>
<input type="hidden" name="next" value="%2"><button type="submit">Sign in</button></form></main></body></html>)HTML";

// %1 is the title, %2 the escaped shop name, %3 the host and %4 the milliseconds before the list
// loads. The links offer different kinds of navigation: plain HTTP, another port, a foreign host,
// the same site and a new window. The script fetches the orders, shows the first 40 and only then
// sets data-state from "loading" to "ready", so a watcher of that attribute finds the rows in
// place.
const char kOrderPage[] = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>%1 Seller Center · Orders</title>
<style>body{font-family:sans-serif;margin:0;background:#f4f5f7}header{background:#111;color:#fff;padding:12px 24px}section{padding:16px 24px}
table{border-collapse:collapse;width:100%;background:#fff}td,th{border-bottom:1px solid #ddd;padding:6px;text-align:left;font-size:13px}
iframe{width:100%;height:60px;border:1px solid #ccc;background:#fff}nav a,nav button{margin-right:12px}</style></head>
<body><header><b>%1 Seller Center</b> · <span id="shop">%2</span></header>
<section><nav><a id="plain-http" href="http://%3/">http</a><a id="other-port" href="https://%3:8443/">port 8443</a>
<a id="unlisted" href="https://unlisted.example.test/">unlisted</a><a id="same-site" href="/frame">frame page</a>
<button id="popup" onclick="window.open('https://%3/frame')">open window</button></nav>
<iframe id="notice" src="/frame"></iframe>
<h3>To ship</h3><div data-order-list data-state="loading"><table><thead><tr><th>Order</th><th>Buyer</th><th>Amount</th><th>Remark</th></tr></thead><tbody></tbody></table></div></section>
<script>
setTimeout(async () => {
  const response = await fetch('/api/orders?status=awaiting_shipment', {credentials: 'same-origin', cache: 'no-store'});
  const list = await response.json();
  const body = document.querySelector('tbody');
  for (const order of list.orders.slice(0, 40)) {
    const row = document.createElement('tr');
    for (const value of [order.orderId, order.buyerName, order.amount, order.sellerRemark || '']) {
      const cell = document.createElement('td'); cell.textContent = value; row.appendChild(cell);
    }
    body.appendChild(row);
  }
  document.querySelector('[data-order-list]').setAttribute('data-state', 'ready');
}, %4);
</script></body></html>)HTML";
} // namespace

// Prepares TLS, the handler, two default shops and the first orders. Nothing is served until
// listen() is called.
FakeSellerCenter::FakeSellerCenter(int orderCount, QObject *parent) : QObject(parent), m_server(std::make_unique<HttpTestServer>())
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile certificate(QStringLiteral(NIMBREL_TEST_TLS_DIR "/seller-center.pem"));
    QFile key(QStringLiteral(NIMBREL_TEST_TLS_DIR "/seller-center.key"));
    // The certificate and its key are installed only as a pair, when both files can be opened.
    if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
        tls.setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    }
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->useTls(tls);
    m_server->setHandler([this](const HttpRecordedRequest &request) { return handle(request); });
    connect(m_server.get(), &HttpTestServer::heldAnswerEnded, this, &FakeSellerCenter::heldAnswerEnded);
    // The region matters most for TikTok, whose host name carries none; a Shopee answer takes its
    // region from the host.
    m_shops.insert(QStringLiteral("tiktok"), {QStringLiteral("7495110000123"), QStringLiteral("Nimbrel Demo Store"), QStringLiteral("MY")});
    m_shops.insert(QStringLiteral("shopee"), {QStringLiteral("880012345"), QStringLiteral("Nimbrel Shopee Store"), QStringLiteral("SG")});
    addOrders(orderCount);
}

FakeSellerCenter::~FakeSellerCenter() = default;

int FakeSellerCenter::releaseHeldAnswers()
{
    // The list is emptied before any callback runs, so an answer held during the loop goes into
    // the new list and no answer is released twice.
    const QList<std::function<void()>> held = std::exchange(m_heldAnswers, {});
    for (const std::function<void()> &answerNow : held)
        answerNow();
    return int(held.size());
}

bool FakeSellerCenter::listen(quint16 port) { return m_server->listen(port); }
quint16 FakeSellerCenter::port() const { return m_server->port(); }

QString FakeSellerCenter::tiktokHost() { return QStringLiteral("seller.tiktokshop.test"); }
QString FakeSellerCenter::shopeeHost(const QString &region) { return QStringLiteral("seller.shopee-") + region.toLower() + QStringLiteral(".test"); }
QString FakeSellerCenter::authorityFile() { return QStringLiteral(NIMBREL_TEST_TLS_DIR "/ca.pem"); }

// Comma-separated name=host pairs: four fixed ones, then two per region, such as
// "shopee-seller-sg=seller.shopee-sg.test" and "shopee-domain-sg=shopee-sg.test". The seller hosts
// come from the same functions platformOfHost() compares with.
QString FakeSellerCenter::hostOverrides()
{
    QStringList pairs = {QStringLiteral("tiktok-seller=") + tiktokHost(), QStringLiteral("tiktok-shop-domain=tiktokshop.test"),
                         QStringLiteral("tiktok-domain=tiktok.test"), QStringLiteral("shopee-account=accounts.shopee.test")};
    for (const QString &region : kRegions) {
        pairs << QStringLiteral("shopee-seller-") + region.toLower() + QLatin1Char('=') + shopeeHost(region);
        pairs << QStringLiteral("shopee-domain-") + region.toLower() + QStringLiteral("=shopee-") + region.toLower() + QStringLiteral(".test");
    }
    return pairs.join(QLatin1Char(','));
}

// Chromium connects each ".test" name to this server while the address, the Host header and the
// certificate check keep the original name, which is what lets one port play several hosts. Call
// it after listen(), when the port is known.
QByteArray FakeSellerCenter::chromiumFlags() const
{
    return "--host-resolver-rules=\"MAP *.test 127.0.0.1:" + QByteArray::number(port()) + "\"";
}

// Everything derives from the index, so the same index gives the same order in each run. Index 217
// gives number "0217", "buyer-017", two items and the time 13:37.
QJsonObject FakeSellerCenter::makeOrder(int index) const
{
    const QString number = QString::number(index).rightJustified(4, QLatin1Char('0'));
    // Buyers repeat every 200 orders, so 17 and 217 belong to the same one, and index 200 gives
    // "buyer-000". The remark demo's 40 buyers therefore all have orders once indexes 1 to 40
    // exist.
    const QString buyer = QStringLiteral("buyer-") % QString::number(index % 200).rightJustified(3, QLatin1Char('0'));
    QJsonArray items;
    const int itemCount = 1 + index % 3;
    int quantity = 0;
    for (int i = 0; i < itemCount; ++i) {
        // Between 1 and 4 pieces. For index 217 the two items hold 2 and 3, so totalQuantity is 5.
        const int count = 1 + (index + i) % 4;
        quantity += count;
        items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("SKU-%1-%2").arg(number).arg(i + 1)},
                                 {QStringLiteral("name"), QStringLiteral("连衣裙 %1").arg(i + 1)},
                                 {QStringLiteral("spec"), i % 2 ? QStringLiteral("蓝色 / L") : QStringLiteral("红色 / M")},
                                 {QStringLiteral("quantity"), QString::number(count)},
                                 {QStringLiteral("unitPrice"), QStringLiteral("%1.90").arg(19 + i * 10)},
                                 {QStringLiteral("imageUrl"), QStringLiteral("https://img.tiktok.test/%1.jpg").arg(number)}});
    }
    // Hours run from 10 to 19 and start over after 600 orders. The amount follows the index, not
    // the items' prices: 217 gives "RM 77.00". mid(6) cuts "buyer-" off so the shown name keeps
    // just the digits.
    return {{QStringLiteral("id"), QString(QStringLiteral("PKG-") + number)},
            {QStringLiteral("orderId"), QString(QStringLiteral("57700000") + number)},
            {QStringLiteral("createdAt"), QStringLiteral("2026-12-14 %1:%2").arg(10 + index / 60 % 10).arg(index % 60, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("paidAt"), QStringLiteral("2026-12-14 %1:%2").arg(10 + index / 60 % 10).arg(index % 60, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("buyerId"), buyer},
            {QStringLiteral("buyerName"), QString(QStringLiteral("买家") + buyer.mid(6))},
            {QStringLiteral("receiverName"), QString(QStringLiteral("收件人") + number)},
            {QStringLiteral("receiverPhone"), QString(QStringLiteral("+60 12-345 ") + number)},
            {QStringLiteral("receiverAddress"), QStringLiteral("Jalan Ampang %1, Kuala Lumpur").arg(index)},
            {QStringLiteral("status"), QStringLiteral("AWAITING_SHIPMENT")},
            {QStringLiteral("amount"), QStringLiteral("RM %1.00").arg(20 + index % 80)},
            {QStringLiteral("currency"), QStringLiteral("MYR")},
            {QStringLiteral("totalQuantity"), quantity},
            {QStringLiteral("items"), items}};
}

// Numbering goes on from the last order, so later batches do not reuse ids. A count of 0 or less
// adds nothing.
void FakeSellerCenter::addOrders(int count)
{
    for (int i = 0; i < count; ++i)
        m_orders.append(makeOrder(++m_nextOrder));
}

// Browsers keep their cookie, but its token is no longer known: the next page load shows the
// sign-in form and the next order or remark call gets 401. Orders and scripts stay.
void FakeSellerCenter::expireLogins() { m_tokens.clear(); }

// Takes effect on the next page or session answer and leaves logins alone, so a test can swap the
// shop under a signed-in browser.
void FakeSellerCenter::setShop(const QString &platform, const QString &shopId, const QString &shopName, const QString &region)
{
    m_shops.insert(platform, {shopId, shopName, region});
}

// There is one slot: a second call replaces an action that has not run yet. Only paths under
// "/api/" trigger it.
void FakeSellerCenter::beforeNext(const QString &path, std::function<void()> action)
{
    m_beforeNextPath = path;
    m_beforeNext = std::move(action);
}

// Stays in force for each later write by this buyer. A script with an empty outcome goes back to
// matching the real orders.
void FakeSellerCenter::scriptRemark(const QString &buyer, const RemarkScript &script) { m_scripts.insert(buyer, script); }

// One entry per order of the buyer, in list order; an order without a remark gives empty text, so
// the length equals the number of orders.
QStringList FakeSellerCenter::remarksOf(const QString &buyer) const
{
    QStringList remarks;
    for (const QJsonValue &order : m_orders) {
        if (order[QStringLiteral("buyerId")].toString() == buyer)
            remarks << order[QStringLiteral("sellerRemark")].toString();
    }
    return remarks;
}

// One entry per request in order of arrival, repeats and control commands included.
QStringList FakeSellerCenter::requestedHosts() const { return m_hosts; }

int FakeSellerCenter::requestCount() const { return int(m_server->requests().size()); }

// Needs at least one order, so not for a double created with none.
QString FakeSellerCenter::firstBuyerWithOrders() const { return m_orders.first()[QStringLiteral("buyerId")].toString(); }

// Expects a lower-case host without a port, as handle() prepares it. The region is written only
// for a Shopee host and is otherwise left as it was.
QString FakeSellerCenter::platformOfHost(const QString &host, QString *region) const
{
    if (host == tiktokHost())
        return QStringLiteral("tiktok");
    for (const QString &code : kRegions) {
        if (host == shopeeHost(code)) {
            *region = code;
            return QStringLiteral("shopee");
        }
    }
    return {};
}

// The cookie alone is not enough: its token must still be in m_tokens, which is how expireLogins()
// ends a session from the server's side.
bool FakeSellerCenter::signedIn(const HttpRecordedRequest &request) const
{
    const QByteArray token = cookieValue(request, kCookieName);
    return !token.isEmpty() && m_tokens.contains(QString::fromLatin1(token));
}

HttpResponse FakeSellerCenter::handle(const HttpRecordedRequest &request)
{
    // "Seller.TikTokShop.test:8443" becomes "seller.tiktokshop.test", so the port and letter case
    // do not affect which platform is chosen.
    const QString host = QString::fromLatin1(request.header("Host")).section(QLatin1Char(':'), 0, 0).toLower();
    m_hosts << host;
    const QString path = QString::fromUtf8(request.path);
    // Comes before the host check, so commands work under any host name, and before the
    // unreachable check, so that state can be switched off again.
    if (request.method == "POST" && path == QLatin1String("/__control"))
        return control(QJsonDocument::fromJson(request.body).object());
    QString region;
    const QString platform = platformOfHost(host, &region);
    // Other ".test" names also land here through the resolver rule and get a neutral page instead
    // of an error.
    if (platform.isEmpty())
        return html(QStringLiteral("<!doctype html><title>Elsewhere</title><p>Not a seller centre</p>"));
    const QString title = platform == QLatin1String("tiktok") ? QStringLiteral("TikTok Shop") : QStringLiteral("Shopee");
    const QString listPath = platform == QLatin1String("tiktok") ? QStringLiteral("/") : QStringLiteral("/portal/sale/order");
    if (request.method == "POST" && path == QLatin1String("/login")) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        // Any account and password will do as long as neither is empty; otherwise the form is
        // shown again with 401.
        if (form.queryItemValue(QStringLiteral("user")).isEmpty() || form.queryItemValue(QStringLiteral("password")).isEmpty())
            return html(QString::fromUtf8(kSignInPage).arg(title, listPath), 401);
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        m_tokens.insert(token, platform);
        HttpResponse response;
        // 303 makes the browser follow with a GET, so reloading the order list does not post the
        // form again.
        response.status = 303;
        response.headers.append(std::pair<QByteArray, QByteArray>("Location", listPath.toUtf8()));
        // Max-Age is 30 days, which makes the cookie persistent: it outlives a browser restart,
        // while the token lasts only as long as this object and its login. Secure is why the pages
        // have to be served over TLS.
        response.headers.append(std::pair<QByteArray, QByteArray>(
            "Set-Cookie", QByteArray(kCookieName + '=' + token.toLatin1() + "; Path=/; Max-Age=2592000; Secure; HttpOnly; SameSite=Lax")));
        return response;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
        // Only the API drops out; pages still load. A waiting beforeNext() action is not used up
        // meanwhile.
        if (m_unreachable) {
            HttpResponse gone;
            gone.dropConnection = true;
            return gone;
        }
        if (m_beforeNext && m_beforeNextPath == path)
            std::exchange(m_beforeNext, {})();
        return api(request, platform, region);
    }
    if (path == QLatin1String("/frame"))
        return html(QStringLiteral("<!doctype html><title>Notice</title><p>Ship your orders within 3 days.</p>"));
    // "/" leads to the order list on Shopee too, besides its own list path.
    if (path == listPath || path == QLatin1String("/")) {
        if (!signedIn(request))
            return html(QString::fromUtf8(kSignInPage).arg(title, listPath));
        // Counts order pages actually shown; a sign-in form at the same address does not count.
        ++m_orderPageLoads;
        const Shop shop = m_shops.value(platform);
        // The three texts go in with one arg() call, so a "%3" inside a shop name is not taken for
        // a placeholder.
        QString page = QString::fromUtf8(kOrderPage).arg(title, escaped(shop.shopName), host).arg(m_listReadyDelayMs);
        // Put at the very start of the head so it runs before the page's own script, and added
        // after arg() so percent signs in it stay as written.
        if (!m_pageScript.isEmpty())
            page.replace(QStringLiteral("<head>"), QStringLiteral("<head><script>") + m_pageScript + QStringLiteral("</script>"));
        return html(page);
    }
    return html(QStringLiteral("<!doctype html><title>Not found</title>"), 404);
}

// The session answer works signed out as well; everything after it needs a login.
HttpResponse FakeSellerCenter::api(const HttpRecordedRequest &request, const QString &platform, const QString &region)
{
    const QString path = QString::fromUtf8(request.path);
    const bool in = signedIn(request);
    if (path == QLatin1String("/api/seller/session")) {
        ++m_statusRequests;
        const Shop shop = m_shops.value(platform);
        // Signed out, the shop fields are empty but the platform is still named. The region is the
        // host's when it has one, else the shop's.
        HttpResponse response = json({{QStringLiteral("signedIn"), in},
                                      {QStringLiteral("platform"), platform},
                                      {QStringLiteral("shopId"), in ? shop.shopId : QString()},
                                      {QStringLiteral("shopName"), in ? shop.shopName : QString()},
                                      {QStringLiteral("region"), in ? (region.isEmpty() ? shop.region : region) : QString()}});
        response.delayMs = m_statusDelayMs;
        return response;
    }
    // Calls below this point can rely on a login. It is checked per request, so a task poll also
    // fails once logins expire.
    if (!in)
        return json({{QStringLiteral("error"), QStringLiteral("signed out")}}, 401);
    if (path == QLatin1String("/api/orders"))
        return json({{QStringLiteral("total"), m_orders.size()}, {QStringLiteral("orders"), m_orders}});
    if (path == QLatin1String("/api/remark/task")) {
        const QString id = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("id"));
        if (!m_tasks.contains(id))
            return json({{QStringLiteral("error"), QStringLiteral("no such task")}}, 404);
        Task &task = m_tasks[id];
        // Each poll uses up one waiting answer, and the first poll after that gets the final one.
        if (task.remaining > 0) {
            --task.remaining;
            return json({{QStringLiteral("status"), QStringLiteral("waiting")}, {QStringLiteral("taskId"), id},
                         {QStringLiteral("reason"), QString()}, {QStringLiteral("matchedOrders"), 0}, {QStringLiteral("updatedOrders"), 0}});
        }
        // Copied before the removal, because task refers to the entry being removed. A further
        // poll for the same id gets 404.
        const QJsonObject answer = task.finalAnswer;
        m_tasks.remove(id);
        return json(answer);
    }
    if (path == QLatin1String("/api/remark") && request.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString buyer = body.value(QStringLiteral("buyer")).toString();
        const QString remark = body.value(QStringLiteral("remark")).toString();
        // Counted before the script is looked at, so failed, lost and repeated writes show up too.
        // A test can compare this number with the remarks actually stored.
        m_remarkWrites[buyer] += 1;
        const RemarkScript script = m_scripts.value(buyer);
        // Returns before the orders are touched, so a failed write leaves the old remark in place.
        if (script.outcome == QLatin1String("failure")) {
            HttpResponse response = json({{QStringLiteral("error"), QStringLiteral("remark service failed")}}, 500);
            response.delayMs = script.delayMs;
            return response;
        }
        int matched = 0;
        const bool dropAnswer = script.outcome == QLatin1String("drop");
        const bool cutAnswer = script.outcome == QLatin1String("cut");
        // Only an unscripted buyer, "drop" and "cut" change the orders. Outcomes such as
        // "not_found" or "lose" leave them alone, and matched stays 0.
        if (script.outcome.isEmpty() || dropAnswer || cutAnswer) {
            for (qsizetype i = 0; i < m_orders.size(); ++i) {
                QJsonObject order = m_orders[i].toObject();
                // An empty buyer matches nothing, so a malformed body cannot write a remark. The
                // order is a copy and has to be stored back into the list.
                if (!buyer.isEmpty() && order.value(QStringLiteral("buyerId")).toString() == buyer) {
                    order.insert(QStringLiteral("sellerRemark"), remark);
                    m_orders[i] = order;
                    ++matched;
                }
            }
        }
        if (dropAnswer || cutAnswer || script.outcome == QLatin1String("lose")) {
            // "drop": the remark is written and its answer breaks off after the head. "cut" and
            // "lose": the connection closes before any answer byte, which the page's engine may
            // answer by sending the same request again on another connection.
            HttpResponse cut;
            cut.dropConnection = true;
            // The head promises 200 bytes but only the beginning of the JSON follows, so the
            // client sees a started answer that never completes.
            if (dropAnswer)
                cut.partialAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"status\":";
            cut.delayMs = script.delayMs;
            return cut;
        }
        // Without a script the orders decide: at least one match gives "updated", none gives
        // "not_found". Any other scripted outcome is reported word for word.
        QString status = script.outcome.isEmpty() ? (matched ? QStringLiteral("updated") : QStringLiteral("not_found")) : script.outcome;
        // Scripted counts win when they are 0 or more; a negative one means the real count. With
        // two matching orders and no script, both counts are 2.
        QJsonObject finalAnswer{{QStringLiteral("status"), status},
                                {QStringLiteral("reason"), status == QLatin1String("updated") ? QString() : QStringLiteral("scripted ") + status},
                                {QStringLiteral("matchedOrders"), script.matched >= 0 ? script.matched : matched},
                                {QStringLiteral("updatedOrders"), script.updated >= 0 ? script.updated : matched}};
        HttpResponse response;
        if (script.waiting > 0 && script.withoutTask) {
            // Taken, but nothing to ask about it by.
            response = json({{QStringLiteral("status"), QStringLiteral("waiting")}, {QStringLiteral("reason"), QString()},
                             {QStringLiteral("matchedOrders"), 0}, {QStringLiteral("updatedOrders"), 0}});
        } else if (script.waiting > 0) {
            // This answer is already the first "waiting", hence the minus one. With waiting set to
            // 3, two polls still say "waiting" and the third brings the final answer. The orders
            // were changed above, before the task finishes.
            const QString id = QStringLiteral("task-") + QString::number(++m_nextTask);
            m_tasks.insert(id, {script.waiting - 1, finalAnswer});
            response = json({{QStringLiteral("status"), QStringLiteral("waiting")}, {QStringLiteral("taskId"), id},
                             {QStringLiteral("reason"), QString()}, {QStringLiteral("matchedOrders"), 0}, {QStringLiteral("updatedOrders"), 0}});
        } else {
            response = json(finalAnswer);
        }
        // Delays only the answer to the write; later task polls are answered without it.
        response.delayMs = script.delayMs;
        // The answer is parked until releaseHeldAnswers() runs. It is stored before the signal is
        // emitted, so a slot may release it at once. The buyer is captured by value because the
        // callback runs after this function has returned.
        if (script.hold) {
            response.held = [this, buyer](std::function<void()> answerNow) {
                m_heldAnswers << std::move(answerNow);
                Q_EMIT remarkHeld(buyer);
            };
        }
        return response;
    }
    return json({{QStringLiteral("error"), QStringLiteral("not found")}}, 404);
}

// Lets a test in another process do what the C++ methods do. Most actions end in the common answer
// with the order count; "remarks" and refused commands return their own.
HttpResponse FakeSellerCenter::control(const QJsonObject &command)
{
    const QString action = command.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("addOrders")) {
        // A missing count adds one order, and the number is kept between 0 and 10000.
        addOrders(qBound(0, command.value(QStringLiteral("count")).toInt(1), 10000));
    } else if (action == QLatin1String("expireLogin")) {
        expireLogins();
    } else if (action == QLatin1String("setShop")) {
        setShop(command.value(QStringLiteral("platform")).toString(), command.value(QStringLiteral("shopId")).toString(),
                command.value(QStringLiteral("shopName")).toString(), command.value(QStringLiteral("region")).toString());
    } else if (action == QLatin1String("beforeNext")) {
        const QJsonObject then = command.value(QStringLiteral("then")).toObject();
        // Only one action can wait at a time, so a nested "beforeNext" is refused with 400.
        if (then.value(QStringLiteral("action")).toString() == QLatin1String("beforeNext"))
            return json({{QStringLiteral("error"), QStringLiteral("one command at a time")}}, 400);
        // The inner command is kept by value and goes through control() when the awaited request
        // arrives. Its answer is discarded, so an unknown inner action goes unnoticed.
        beforeNext(command.value(QStringLiteral("path")).toString(), [this, then] { control(then); });
    } else if (action == QLatin1String("scriptRemark")) {
        RemarkScript script;
        script.waiting = command.value(QStringLiteral("waiting")).toInt();
        script.outcome = command.value(QStringLiteral("outcome")).toString();
        // A missing count becomes -1, "use the real number", because 0 is a meaningful scripted
        // value.
        script.matched = command.value(QStringLiteral("matched")).toInt(-1);
        script.updated = command.value(QStringLiteral("updated")).toInt(-1);
        script.delayMs = command.value(QStringLiteral("delayMs")).toInt();
        script.withoutTask = command.value(QStringLiteral("withoutTask")).toBool();
        scriptRemark(command.value(QStringLiteral("buyer")).toString(), script);
    } else if (action == QLatin1String("unreachable")) {
        // Leaving out "on" counts as false and makes the API reachable again.
        setUnreachable(command.value(QStringLiteral("on")).toBool());
    } else if (action == QLatin1String("pageScript")) {
        setPageScript(command.value(QStringLiteral("script")).toString());
    } else if (action == QLatin1String("remarks")) {
        const QString buyer = command.value(QStringLiteral("buyer")).toString();
        // "remarks" is what the orders hold now, while "writes" counts the attempts: after one
        // lost write the remark is unchanged but the count has grown.
        return json({{QStringLiteral("remarks"), QJsonArray::fromStringList(remarksOf(buyer))},
                     {QStringLiteral("writes"), remarkWrites(buyer)}});
    } else {
        return json({{QStringLiteral("error"), QStringLiteral("unknown action")}}, 400);
    }
    return json({{QStringLiteral("ok"), true}, {QStringLiteral("orders"), m_orders.size()}});
}
