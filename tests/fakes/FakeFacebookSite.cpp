/*
 * Serves a small HTTPS website whose pages are built from the account, identities and videos a
 * test registers. Each request enters handle(), which applies the rate limit, then the sign-in
 * routes, then the cookie check, and passes the rest to signedInPage() to choose a page by path.
 * Pages are built anew from the shared maps at each request, so a change made by the test shows on
 * the next load. Links are formed from the server's port, so start() has to come before they are
 * used, and the gateway endpoint has to be set before a live video's page is requested.
 */
#include "FakeFacebookSite.h"

#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslKey>
#include <QUrl>
#include <QUrlQuery>

namespace {
// The double quote is escaped but the single quote is not, so attributes that take these values
// must be written with double quotes.
QString siteEscaped(const QString &text) { return text.toHtmlEscaped(); }

// The page's own gateway client: the handshake header frame (type 15) and the subscription
// (type 13, a Thrift compact struct {2: {1: variables JSON}}), both on stream 0.
const char subscribeScript[] = R"JS(
(function () {
  const endpoint = %1, video = %2, referer = %3;
  function frame(type, payload) {
    const bytes = new Uint8Array(6 + payload.length);
    bytes[0] = type; bytes[1] = 0; bytes[2] = 0;
    bytes[3] = payload.length & 255; bytes[4] = (payload.length >> 8) & 255; bytes[5] = (payload.length >> 16) & 255;
    bytes.set(payload, 6);
    return bytes;
  }
  function varint(n) { const out = []; while (n >= 128) { out.push((n & 127) | 128); n = Math.floor(n / 128); } out.push(n); return out; }
  const text = new TextEncoder();
  const header = text.encode(JSON.stringify({
    "x-dgw-app-XRSS-method": "FBGQLS:LIVE_VIDEO_COMMENT_CREATE_SUBSCRIBE",
    "x-dgw-app-XRSS-doc_id": "7310000000000001",
    "x-dgw-app-XRSS-routing_hint": "useGFICommentsSubscription",
    "x-dgw-app-XRSS-http_referer": referer }));
  const id = Date.now() + ":" + (100000000 + Math.floor(Math.random() * 899999999));
  const variables = text.encode(JSON.stringify({ input: { client_subscription_id: id, feedback_id: video }, scale: 1 }));
  const body = new Uint8Array([0x00, 0x80, 0x2C, 0x18, ...varint(variables.length), ...variables, 0, 0]);
  const socket = new WebSocket(endpoint);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { socket.send(frame(15, header)); socket.send(frame(13, body)); };
  window.__gateway = socket;
})();
)JS";

// Returns the text with its surrounding quotes, ready to stand as a literal in a script.
QString siteJsString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\' || c == u'<' || c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}
} // namespace

FakeFacebookSite::FakeFacebookSite(QObject *parent) : QObject(parent)
{
    m_server.setHandler([this](const HttpRecordedRequest &request) { return handle(request); });
}

bool FakeFacebookSite::start()
{
    // The certificate is set before listening, so the first connection already meets a TLS server.
    m_server.useTls(TestCertificates::serverConfiguration());
    return m_server.listen();
}

QString FakeFacebookSite::host() const { return QStringLiteral("127.0.0.1:") + QString::number(port()); }

QString FakeFacebookSite::hostsSetting(const QString &gatewayHost) const
{
    // Every %1 takes the same value, so the five web names all lead to this one server, told apart
    // from the gateway.
    const QString site = host();
    return QStringLiteral("domain=%1,www=%1,m=%1,web=%1,short=%1,gateway=%2").arg(site, gatewayHost);
}

QString FakeFacebookSite::watchURL(const QString &videoID) const
{
    // The ID goes in unencoded, so it has to be plain URL text.
    return QStringLiteral("https://") + host() + QStringLiteral("/watch/?v=") + videoID;
}

void FakeFacebookSite::setAccount(const QString &id, const QString &name, int autoSignInMs)
{
    // handle() looks for this ID in the browser's cookie, so with an empty ID nobody counts as
    // signed in.
    m_account = id;
    m_accountName = name;
    m_autoSignInMs = autoSignInMs;
}

QString FakeFacebookSite::writeBrowserWrapper(const QString &folder)
{
    // The loopback certificate's key, accepted by this browser only.
    const QSslCertificate certificate = TestCertificates::serverConfiguration().localCertificate();
    // Chromium identifies an accepted key by the Base64 of the SHA-256 over its DER public key: 32
    // bytes become 44 characters.
    QByteArray spki =
        QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
    // The Shopee double's key too, so one browser serves both doubles under scripts/run.
    QFile shopee(QStringLiteral(NIMBREL_TEST_TLS_DIR "/shopee.spki"));
    // The second key is optional. Chromium splits the list at commas, and trimming removes a
    // trailing newline that would cut the shell command in two.
    if (shopee.open(QIODevice::ReadOnly))
        spki += ',' + shopee.readAll().trimmed();
    const QString path = folder + QStringLiteral("/chromium-for-facebook-tests");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Chromium will not start as root with its sandbox on, hence the user ID test. The quoted "$@"
    // keeps arguments with spaces whole, and exec replaces the shell, so a signal sent to the
    // started process reaches the browser command and not a waiting shell.
    file.write("#!/bin/sh\n[ \"$(id -u)\" = 0 ] && set -- --no-sandbox \"$@\"\n"
               "exec /usr/bin/chromium --disable-gpu --password-store=basic --ignore-certificate-errors-spki-list=" +
               spki + " \"$@\"\n");
    file.close();
    // A newly written file has no execute permission, and the wrapper could not be launched
    // without it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Escapes the title itself but inserts body and head as they are, so callers must escape the
// values they put there.
HttpResponse FakeFacebookSite::page(const QString &title, const QString &body, const QString &head) const
{
    HttpResponse response;
    // With no-store a reload asks the server again, so a video that went from live to ended is not
    // shown from the cache.
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    response.body = (QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + siteEscaped(title) +
                     QStringLiteral("</title>") + head + QStringLiteral("</head><body>") + body +
                     QStringLiteral("</body></html>"))
                        .toUtf8();
    return response;
}

// The hidden "next" field carries the page first asked for through the form, so the POST branch of
// handle() can send the browser back to it.
HttpResponse FakeFacebookSite::signInPage(const QByteArray &next) const
{
    QString body = QStringLiteral("<form id=\"login\" method=\"post\" action=\"/login/\">"
                                  "<input name=\"email\" value=\"%1\"><input type=\"password\" name=\"pass\">"
                                  "<input type=\"hidden\" name=\"next\" value=\"%2\"><button>Log in</button></form>")
                       .arg(siteEscaped(m_account), siteEscaped(QString::fromUtf8(next)));
    // Zero or more is a delay in milliseconds, and -2 polls "/login/allowed" with 50 ms between
    // attempts, trying again after a 204 or a failed fetch. Another negative value, such as -1,
    // adds no script and leaves the form to be submitted by hand.
    if (m_autoSignInMs >= 0)
        body += QStringLiteral("<script>setTimeout(() => document.getElementById(\"login\").submit(), %1);</script>")
                    .arg(m_autoSignInMs);
    else if (m_autoSignInMs == signInWhenAllowed)
        // Asks the double until the test allows the sign-in.
        body += QStringLiteral("<script>const ask = () => fetch(\"/login/allowed\", {cache: \"no-store\"})"
                               ".then(r => r.status === 200 ? document.getElementById(\"login\").submit() : setTimeout(ask, 50),"
                               " () => setTimeout(ask, 50)); ask();</script>");
    return page(QStringLiteral("Log in to Facebook"), body);
}

QString FakeFacebookSite::videoCards(const QString &ownerID) const
{
    QString cards;
    const QStringList shared = m_identities.value(ownerID).shares;
    // The videos sit in a hash, so the order of the cards is not the order in which they were
    // added.
    for (const FakeFacebookVideo &video : m_videos) {
        if (video.ownerID != ownerID && !shared.contains(video.id))
            continue;
        const QString badge = video.state == FakeFacebookVideo::State::live ? QStringLiteral("<span>LIVE</span>") : QString();
        // The link carries the ID of the page being shown, even for a shared video. The real owner
        // appears on the video's own page, in data-owner-id.
        cards += QStringLiteral("<div role=\"article\"><a href=\"/%1/videos/%2/\" aria-label=\"%3\">%3</a>%4</div>")
                     .arg(ownerID, video.id, siteEscaped(video.title), badge);
    }
    return cards;
}

HttpResponse FakeFacebookSite::identityPage(const QString &id) const
{
    // The account's name comes from setAccount(), so the account needs no identity of its own
    // unless it shares videos.
    const QString name = id == m_account ? m_accountName : m_identities.value(id).name;
    return page(name, QStringLiteral("<div role=\"main\"><h1>") + siteEscaped(name) + QStringLiteral("</h1>") +
                          videoCards(id) + QStringLiteral("</div>"));
}

HttpResponse FakeFacebookSite::videoPage(const QString &id) const
{
    // An unknown ID would give a default video, whose state is live, so callers check that the ID
    // exists first.
    const FakeFacebookVideo video = m_videos.value(id);
    QString player = QStringLiteral("<div role=\"group\" aria-label=\"Video player\"><div style=\"width:320px;height:180px;background:#000\"></div>");
    // A video in the notLive state gets neither mark.
    if (video.state == FakeFacebookVideo::State::live)
        player += QStringLiteral("<span dir=\"auto\">LIVE</span>");
    else if (video.state == FakeFacebookVideo::State::ended)
        player += QStringLiteral("<div>This live video has ended</div>");
    player += QStringLiteral("</div>");
    const QString ownerName = video.ownerID == m_account ? m_accountName : m_identities.value(video.ownerID).name;
    player += QStringLiteral("<a href=\"/%1/\" role=\"link\" data-owner-id=\"%1\">%2</a>")
                  .arg(video.ownerID, siteEscaped(ownerName));
    // A viewer's comment that quotes the live heading never counts.
    player += QStringLiteral("<div role=\"article\"><h2>is live now</h2></div>");
    QString script;
    // The three values are filled in by one arg() call, so a percent sign inside one of them is
    // not taken for a placeholder.
    if (video.state == FakeFacebookVideo::State::live && video.subscribes && !m_gatewayEndpoint.isEmpty())
        script = QStringLiteral("<script>") +
                 QString::fromUtf8(subscribeScript)
                     .arg(siteJsString(m_gatewayEndpoint), siteJsString(id), siteJsString(watchURL(id))) +
                 QStringLiteral("</script>");
    // The canonical link has the "/watch/?v=" form even when the page was opened as
    // "/<owner>/videos/<id>/", so both routes name the same video.
    const QString head = QStringLiteral("<link rel=\"canonical\" href=\"") + siteEscaped(watchURL(id)) + QStringLiteral("\">");
    return page(video.title, QStringLiteral("<div role=\"main\">") + player + QStringLiteral("</div>") + script, head);
}

HttpResponse FakeFacebookSite::handle(const HttpRecordedRequest &request)
{
    // Tested before everything else, so the sign-in form and its polling get 429 as well.
    if (m_rateLimited) {
        HttpResponse limited = page(QStringLiteral("Too many requests"), QStringLiteral("<p>Slow down</p>"));
        limited.status = 429;
        return limited;
    }
    const QString path = QUrl::fromPercentEncoding(request.path);
    const QUrlQuery query(QString::fromUtf8(request.query));
    const auto redirect = [](const QByteArray &location) {
        HttpResponse response;
        response.status = 302;
        response.headers = {{"Location", location}, {"Content-Length", "0"}};
        return response;
    };
    // Answered ahead of the cookie check, because the form that polls it is not signed in yet.
    if (path == QLatin1String("/login/allowed")) {
        HttpResponse answer;
        answer.status = m_signInAllowed ? 200 : 204;
        answer.headers = {{"Cache-Control", "no-store"}};
        return answer;
    }
    if (path == QLatin1String("/login/")) {
        if (request.method == "POST") {
            // Form encoding writes a space as "+" and a real plus as %2B, so the replacement must
            // come before decoding: "a+b%2Bc" becomes "a b+c".
            const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
            QString next = form.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
            // A target starting with "//" would name another host, so it falls back to "/me/", as
            // does an empty one.
            if (!next.startsWith(u'/') || next.startsWith(QLatin1String("//")))
                next = QStringLiteral("/me/");
            ++m_signIns;
            HttpResponse response = redirect(next.toUtf8());
            // Derived from the account ID, so repeated sign-ins set the same value.
            const QByteArray secret = QCryptographicHash::hash(m_account.toUtf8(), QCryptographicHash::Sha1).toHex();
            // The two cookies need separate Set-Cookie headers, hence append(). Max-Age keeps them
            // for a day, so they can outlast a browser restart with the same profile.
            response.headers.append({"Set-Cookie", "c_user=" + m_account.toUtf8() + "; Path=/; Secure; Max-Age=86400"});
            response.headers.append({"Set-Cookie", "xs=" + secret + "; Path=/; Secure; HttpOnly; Max-Age=86400"});
            return response;
        }
        return signInPage(query.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded).toUtf8());
    }
    const QByteArray cookies = request.header("Cookie");
    const bool signedIn = !m_account.isEmpty() && cookies.contains(QByteArray("c_user=" + m_account.toUtf8())) && cookies.contains("xs=");
    // The whole target is encoded so that its own query stays inside "next": "/watch/?v=5" becomes
    // "%2Fwatch%2F%3Fv%3D5".
    if (!signedIn)
        return redirect("/login/?next=" + QUrl::toPercentEncoding(QString::fromUtf8(request.target)));
    HttpResponse response = signedInPage(request);
    const QString target = QString::fromUtf8(request.target);
    // Compared with its query, so two videos under "/watch/" count as two pages. A repeat visit
    // keeps its first place, and a 404 is not recorded.
    if (response.status == 200 && !m_visited.contains(target))
        m_visited.append(target);
    return response;
}

HttpResponse FakeFacebookSite::signedInPage(const HttpRecordedRequest &request) const
{
    const QString path = QUrl::fromPercentEncoding(request.path);
    const QUrlQuery query(QString::fromUtf8(request.query));
    // Empty parts are dropped, so "/12/videos/34/" gives "12", "videos" and "34" with or without
    // the last slash.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (path == QLatin1String("/me/"))
        return identityPage(m_account);
    if (path == QLatin1String("/pages/")) {
        QString links;
        for (const QString &id : std::as_const(m_managed)) {
            const QString name = m_identities.value(id).name;
            links += QStringLiteral("<a href=\"/%1/\" data-page-id=\"%1\" aria-label=\"%2\" role=\"link\">%2</a>")
                         .arg(id, siteEscaped(name));
        }
        return page(QStringLiteral("Your Pages"),
                    QStringLiteral("<div role=\"main\"><h1>Pages</h1>") + links + QStringLiteral("</div>"));
    }
    if (path == QLatin1String("/watch/") && m_videos.contains(query.queryItemValue(QStringLiteral("v"))))
        return videoPage(query.queryItemValue(QStringLiteral("v")));
    // The owner part is not compared with the video's owner, which lets the cards of shared videos
    // open.
    if (parts.size() == 3 && parts[1] == QLatin1String("videos") && m_videos.contains(parts[2]))
        return videoPage(parts[2]);
    // The size test also guards parts[0], since "/" yields no parts at all.
    if (parts.size() == 1 && (parts[0] == m_account || m_identities.contains(parts[0])))
        return identityPage(parts[0]);
    HttpResponse missing = page(QStringLiteral("Page not found"), QStringLiteral("<p>Not found</p>"));
    missing.status = 404;
    return missing;
}
