/*
 * Finds a Shopee live session, or the live room of a shop, by opening its page in a headless
 * Chromium and reading the answer the page itself fetches. resolve() and resolveShop() record what
 * to look for and call load(), which starts the browser, prepares the page, navigates and waits
 * for the outcome. Meanwhile receive() follows the page's network events to the wanted response
 * and readBody() fetches it, both reporting through complete(), where the first outcome wins.
 * Cancelling, time limits, a lost browser and the normal end all go through close(). A closed
 * resolver stays closed, so each lookup needs a new object.
 */
#include "LocalChromiumRoomResolver.h"
#include "core/AppText.h"

#include "capture/browser/HeadlessBrowser.h"
#include "core/CommentError.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

namespace {
const QString noBrowserText = QStringLiteral("Shopee 本地连接需要 Chromium 浏览器（sudo apt install chromium），请先安装后重试。");
const QString notStartedText = QStringLiteral("本地 Chromium 未能启动或已退出。");
const QString noAnswerText = QStringLiteral("无法连接本地 Chromium，请关闭测试后重试。");
const QString lostText = QStringLiteral("与本地 Chromium 的连接已断开。");
const QString commandText = QStringLiteral("本地 Chromium 无法完成房间解析操作。");
const QString limitText = QStringLiteral("Shopee 房间解析超过 60 秒，请检查网络或直播链接。");
const QString httpText = QStringLiteral("Shopee 房间接口返回 HTTP {0}。");
const QString emptyText = QStringLiteral("Shopee 房间响应为空。");
const QString formatText = QStringLiteral("Shopee 房间响应格式不正确。");
const QString browserIdentityText = QStringLiteral("无法读取浏览器会话信息。");
const QString shopText = QStringLiteral("无法识别该 Shopee 店铺，请检查店铺主页链接。");
const QString httpsScheme = QStringLiteral("https://");
const QString sessionPath = QStringLiteral("/api/v1/session/");
const QString userAgentExpression = QStringLiteral("navigator.userAgent");

// Errors are made as exception pointers because they are stored first and rethrown later, in
// whichever coroutine is waiting.
std::exception_ptr failure(const QString &message) { return std::make_exception_ptr(CommentError(message)); }
std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }
} // namespace

// The returned pointer owns the timer, so dropping it cancels the callback. That is how close()
// and load() stop their limits.
std::shared_ptr<void> ShopeeResolverClock::schedule(int ms, std::function<void()> expired)
{
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(expired));
    timer->start(ms);
    return timer;
}

// A mutable reference: a change reaches the resolvers constructed afterwards, while existing ones
// keep their copy.
LocalChromiumRoomResolver::Limits &LocalChromiumRoomResolver::defaultLimits()
{
    static Limits limits;
    return limits;
}

LocalChromiumRoomResolver::LocalChromiumRoomResolver(std::shared_ptr<ShopeeResolverClock> clock, std::optional<Limits> limits)
    : m_clock(clock ? std::move(clock) : std::make_shared<ShopeeResolverClock>()),
      m_limits(limits.value_or(defaultLimits()))
{
    // The event loop stops after the quit and the browser is killed: a lookup waiting on the page
    // would stay suspended for good, so it ends as cancelled and unwinds once events run again.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { close(cancellation()); });
}

LocalChromiumRoomResolver::~LocalChromiumRoomResolver()
{
    // Comes first, so that a waiting lookup is given its outcome and the browser's signals are cut
    // before this object goes.
    close(cancellation());
    if (!m_browser)
        return;
    if (m_browser->isRunning()) {
        // The browser finishes closing on its own (killed 2 s after at the latest) and then goes;
        // an application that quits sooner ends it, and removes its profile, as it goes itself.
        m_browser->setParent(QCoreApplication::instance());
        // The connection has the browser itself as its context, so it still works after this
        // resolver is gone.
        connect(m_browser, &HeadlessBrowser::finished, m_browser, &QObject::deleteLater);
    } else {
        delete m_browser;
    }
}

QStringList LocalChromiumRoomResolver::browserArguments(const ShopeeSite &site)
{
    QStringList arguments = {QStringLiteral("--headless=new"),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"),
                             QStringLiteral("--mute-audio"),
                             QStringLiteral("--window-size=1365,768"),
                             QStringLiteral("--lang=") + site.locale};
    // A lookup talks only to the shop: none of the browser's own services (updates, sync,
    // metrics, safe-browsing lists, field trials) is asked anything from a throw-away profile.
    arguments << HeadlessBrowser::quietArguments();
    const auto standIn = ShopeeHosts::standIn();
    arguments << HeadlessBrowser::quietProxyArgument(
        standIn ? QStringLiteral("PROXY ") + standIn->hostName() + u':' + QString::number(standIn->port())
                : QStringLiteral("DIRECT"));
    // Starts on an empty page, so that the shop is not contacted before load() has switched on the
    // network events and set locale and time zone.
    arguments << QStringLiteral("about:blank");
    return arguments;
}

void LocalChromiumRoomResolver::cancel() { close(cancellation()); }

// The first call decides the error; later ones do nothing. That lets the normal end of a lookup
// call it with a cancellation without hiding an earlier time limit or disconnection.
void LocalChromiumRoomResolver::close(std::exception_ptr error)
{
    if (m_closed)
        return;
    // Set together with the error before anything else happens, so a call that comes back in
    // returns at once and command() finds the error ready to throw.
    m_closed = true;
    m_closeError = error;
    m_limit.reset();
    m_firstAnswer.reset();
    // Has no effect if an answer was already delivered, so closing after a success does not undo
    // it.
    complete(error);
    if (m_browser) {
        // Disconnected before closing, or the browser's own shutdown would come back here as a
        // lost connection.
        disconnect(m_browser, nullptr, this, nullptr);
        m_browser->close();
    }
}

// Stores the first outcome and ignores any later one, so an answer and a time limit that arrive
// close together cannot overwrite each other.
void LocalChromiumRoomResolver::complete(std::exception_ptr error, std::optional<QJsonObject> object)
{
    if (m_outcome->done)
        return;
    m_outcome->done = true;
    m_outcome->error = error;
    m_outcome->object = std::move(object);
    // The waiter is taken out, so it resumes once, and it resumes from the event loop. Resumed
    // directly, the lookup would run on inside close(), a browser signal or the destructor.
    if (const auto waiter = std::exchange(m_outcome->waiter, {}))
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
}

// Tells whether an address is the API call being waited for. It is false until a site is set, and
// a shop lookup leaves the decision to ShopeeShopIdentity.
bool LocalChromiumRoomResolver::matches(const QString &urlText) const
{
    if (!m_site || urlText.isEmpty())
        return false;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (m_shopUsername)
        return ShopeeShopIdentity::endpoint(url, *m_site).has_value();
    // The path is compared whole, so for session 42 a request for /api/v1/session/421 does not
    // match. The query is not looked at.
    return url.scheme() == u"https" && url.host() == m_site->liveHost() && (url.port() == -1 || url.port() == 443) &&
           url.userName().isEmpty() && url.password().isEmpty() &&
           url.path(QUrl::FullyEncoded) == sessionPath + QString::number(m_sessionID);
}

// Follows one request through three events: the sending marks its id as wanted, the response with
// status 200 makes it the chosen one, and the end of loading starts the reading of its body.
void LocalChromiumRoomResolver::receive(const QString &method, const QJsonObject &params)
{
    const QJsonValue requestValue = params.value(QLatin1String("requestId"));
    if (!requestValue.isString())
        return;
    const QString requestID = requestValue.toString();
    if (method == u"Network.requestWillBeSent") {
        const QJsonValue request = params.value(QLatin1String("request"));
        if (!request.isObject())
            return;
        const QJsonObject object = request.toObject();
        const bool wanted =
            m_shopUsername && m_site
                ? ShopeeShopIdentity::matches(object, *m_shopUsername, *m_site)
                : object.value(QLatin1String("method")).toString() == u"GET" &&
                      object.value(QLatin1String("method")).isString() &&
                      matches(object.value(QLatin1String("url")).toString());
        // Chromium reports a redirect as another sending with the same id, so an id whose new
        // target is not wanted has to be forgotten again.
        if (wanted)
            m_requests.insert(requestID);
        else
            m_requests.remove(requestID);
    } else if (method == u"Network.responseReceived") {
        const QJsonValue response = params.value(QLatin1String("response"));
        if (!m_requests.contains(requestID) || !response.isObject())
            return;
        const QJsonObject object = response.toObject();
        const QString url = object.value(QLatin1String("url")).toString();
        if (!matches(url))
            return;
        const auto status = ShopeeShopIdentity::integer(object.value(QLatin1String("status")));
        // Any other status ends the lookup. A status that is missing or not an integer is reported
        // as 0.
        if (status != 200) {
            complete(failure(AppText::fill(httpText, {QString::number(status.value_or(0))})));
            return;
        }
        // Recorded before the body is requested, because resolveShop() needs it to parse the
        // answer.
        if (m_shopUsername && m_site)
            m_shopEndpoint = ShopeeShopIdentity::endpoint(QUrl(url, QUrl::StrictMode), *m_site);
        m_responseID = requestID;
    } else if (method == u"Network.loadingFinished") {
        // The body is complete only when loading has finished. The flag stays set, so only one
        // body is ever read in a lookup.
        if (m_responseID == requestID && !m_bodyStarted) {
            m_bodyStarted = true;
            readBody(requestID);
        }
    }
}

// receive() starts this without awaiting it, so an exception would reach no one. Failures
// therefore go to complete(), which hands them to the waiting load().
QCoro::Task<void> LocalChromiumRoomResolver::readBody(QString requestID)
{
    // The resolver may be destroyed while the reply is awaited, so this pointer is checked before
    // any member is used again.
    QPointer<LocalChromiumRoomResolver> self(this);
    QJsonObject params;
    params.insert(QLatin1String("requestId"), requestID);
    QJsonObject reply;
    try {
        auto step4 = command(QLatin1String("Network.getResponseBody"), params);
        reply = co_await std::move(step4);
    } catch (...) {
        if (self)
            complete(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    const QJsonValue body = reply.value(QLatin1String("body"));
    if (!body.isString()) {
        complete(failure(emptyText));
        co_return;
    }
    const QString text = body.toString();
    QByteArray bytes;
    if (reply.value(QLatin1String("base64Encoded")).toBool(false) && reply.value(QLatin1String("base64Encoded")).isBool()) {
        // Four characters carry three bytes: a longer text cannot decode within the bound.
        if (text.size() > (maximumBodyBytes / 3 + 1) * 4) {
            complete(failure(formatText));
            co_return;
        }
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            complete(failure(formatText));
            co_return;
        }
        bytes = std::move(*decoded);
    } else {
        bytes = text.toUtf8();
    }
    // Applies to both forms and counts bytes, so plain text is measured by its UTF-8 length.
    if (bytes.size() > maximumBodyBytes) {
        complete(failure(formatText));
        co_return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        complete(failure(error.errorString()));
    else if (!document.isObject())
        complete(failure(formatText));
    else
        complete(nullptr, document.object());
}

// Sends one command to the page's session and turns the browser's errors into texts for the user.
// Other exceptions pass through unchanged.
QCoro::Task<QJsonObject> LocalChromiumRoomResolver::command(QString method, QJsonObject params)
{
    // After close() no command is sent, and the caller gets the error that closed the resolver.
    if (m_closed || !m_browser)
        std::rethrow_exception(m_closeError ? m_closeError : cancellation());
    QPointer<LocalChromiumRoomResolver> self(this);
    // Kept and not thrown from the handlers, because closing the browser also makes a pending
    // command fail, and the reason for closing must take precedence over that failure.
    std::exception_ptr mapped;
    try {
        auto step5 = m_browser->command(method, params, m_page);
        co_return co_await std::move(step5);
    } catch (const DevToolsError &error) {
        mapped = failure(error.kind() == DevToolsError::Kind::commandFailed ? commandText : lostText);
    } catch (const CancellationError &) {
        mapped = cancellation();
    }
    // Once closed, the error that closed the resolver is what every waiter sees.
    if (self && m_closed && m_closeError)
        std::rethrow_exception(m_closeError);
    std::rethrow_exception(mapped);
}

// Starts the browser, prepares the page and returns the JSON that readBody() delivers. The caller
// sets the site and the session or shop name beforehand, since receive() compares events with
// them.
QCoro::Task<QJsonObject> LocalChromiumRoomResolver::load(ShopeeSite site, QString url)
{
    if (m_closed)
        std::rethrow_exception(m_closeError);
    const auto executable = HeadlessBrowser::findExecutable();
    if (!executable)
        throw CommentError(noBrowserText);
    m_browser = new HeadlessBrowser(maximumMessageBytes);
    m_browser->start(*executable, browserArguments(site));
    emit browserStarted();
    QPointer<LocalChromiumRoomResolver> self(this);
    // Covers the whole lookup from the start of the browser, while the second timer covers only
    // the opening of the page and is dropped after it.
    m_limit = m_clock->schedule(m_limits.totalMs, [self] {
        if (self)
            self->close(failure(limitText));
    });
    m_firstAnswer = m_clock->schedule(m_limits.firstAnswerMs, [self] {
        if (self && !self->m_answered)
            self->close(failure(noAnswerText));
    });
    // The same signal has two meanings: before the page has opened the browser failed to start,
    // afterwards the connection was lost.
    connect(m_browser, &HeadlessBrowser::disconnected, this,
            [this] { close(failure(m_answered ? lostText : notStartedText)); });
    connect(m_browser, &HeadlessBrowser::eventReceived, this,
            [this](const QString &method, const QJsonObject &params, const QString &sessionId) {
                // Events of other sessions are dropped, as is everything that arrives before the
                // page's session id is known.
                if (!m_page.isEmpty() && sessionId == m_page)
                    receive(method, params);
            });

    // Held back until the checks below have run: a destroyed or closed resolver has its own error,
    // which explains more than the failed opening.
    std::exception_ptr opening;
    try {
        auto step6 = m_browser->openPage();
        m_page = co_await std::move(step6);
    } catch (...) {
        opening = std::current_exception();
    }
    if (!self)
        throw CancellationError();
    m_answered = true;
    m_firstAnswer.reset();
    if (m_closed)
        std::rethrow_exception(m_closeError);
    if (opening) {
        try {
            std::rethrow_exception(opening);
        } catch (const DevToolsError &error) {
            throw CommentError(error.kind() == DevToolsError::Kind::commandFailed ? commandText : lostText);
        }
    }

    QJsonObject bypass;
    bypass.insert(QLatin1String("bypass"), true);
    QJsonObject timezone;
    timezone.insert(QLatin1String("timezoneId"), site.timezone);
    QJsonObject locale;
    locale.insert(QLatin1String("locale"), site.locale);
    // Everything up to Page.enable must come before the navigation. Without Network.enable the
    // request would go unnoticed; a service worker could answer in place of the network; and time
    // zone and locale have to be in force when the page's scripts run.
    auto step7 = command(QLatin1String("Network.enable"), {});
    co_await std::move(step7);
    auto step8 = command(QLatin1String("Network.setBypassServiceWorker"), bypass);
    co_await std::move(step8);
    auto step9 = command(QLatin1String("Emulation.setTimezoneOverride"), timezone);
    co_await std::move(step9);
    auto step10 = command(QLatin1String("Emulation.setLocaleOverride"), locale);
    co_await std::move(step10);
    auto step11 = command(QLatin1String("Page.enable"), {});
    co_await std::move(step11);
    QJsonObject navigate;
    navigate.insert(QLatin1String("url"), url);
    auto step12 = command(QLatin1String("Page.navigate"), navigate);
    co_await std::move(step12);
    if (!self)
        throw CancellationError();
    // The answer may already have arrived while the navigation was being awaited; m_outcome holds
    // it until it is collected here.
    auto step13 = OutcomeAwaiter{m_outcome};
    co_return co_await std::move(step13);
}

QCoro::Task<LocalShopeeSession> LocalChromiumRoomResolver::resolve(ShopeeSite site, qint64 sessionID)
{
    // Set before load(), because matches() reads both as soon as the page sends requests.
    m_site = site;
    m_sessionID = sessionID;
    const QString page = httpsScheme + site.liveHost() + QLatin1String("/share?session=") + QString::number(sessionID);
    QPointer<LocalChromiumRoomResolver> self(this);
    try {
        auto step14 = load(site, page);
        const QJsonObject answer = co_await std::move(step14);
        LocalShopeeSession session = ShopeeSessionAnswer::parse(answer, site, sessionID);

        // The browser has to stay open past the answer: its user agent and cookies belong to the
        // session and are read from the same page. The overall time limit is still running during
        // these steps.
        QJsonObject evaluate;
        evaluate.insert(QLatin1String("expression"), userAgentExpression);
        evaluate.insert(QLatin1String("returnByValue"), true);
        auto step15 = command(QLatin1String("Runtime.evaluate"), evaluate);
        const QJsonObject evaluated = co_await std::move(step15);
        const QJsonValue agent = evaluated.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
        if (!agent.isString())
            throw CommentError(browserIdentityText);
        session.userAgent = agent.toString();

        QJsonObject cookieParams;
        QJsonArray cookieURLs;
        // Cookies are asked for by address, so the chat host is named as well as the live host.
        cookieURLs.append(QString(httpsScheme + site.liveHost() + u'/'));
        cookieURLs.append(QString(httpsScheme + site.chatroomHost() + u'/'));
        cookieParams.insert(QLatin1String("urls"), cookieURLs);
        auto step16 = command(QLatin1String("Network.getCookies"), cookieParams);
        const QJsonObject cookies = co_await std::move(step16);
        session.cookies = ShopeeSessionAnswer::cookies(cookies.value(QLatin1String("cookies")).toArray(), site);
        // Stops the timers and the browser. The cancellation is only the recorded reason; the
        // session is still returned.
        if (self)
            close(cancellation());
        co_return session;
    } catch (...) {
        // Does nothing if a time limit or cancel() has closed the resolver already. The caller
        // receives the original exception in either case.
        if (self)
            close(cancellation());
        throw;
    }
}

QCoro::Task<LocalLiveRoom> LocalChromiumRoomResolver::resolveShop(ShopeeSite site, QString username)
{
    m_site = site;
    // Having a name here switches receive() and matches() from looking for a session to looking
    // for a shop.
    m_shopUsername = username;
    const QString page = httpsScheme + site.webHost + u'/' + username;
    QPointer<LocalChromiumRoomResolver> self(this);
    try {
        auto step17 = load(site, page);
        const QJsonObject answer = co_await std::move(step17);
        if (!m_shopEndpoint)
            throw CommentError(shopText);
        // The endpoint that answered is passed along with the JSON, since a shop lookup can match
        // on more than a fixed path.
        LocalLiveRoom room = ShopeeShopIdentity::parse(answer, username, site, *m_shopEndpoint);
        if (self)
            close(cancellation());
        co_return room;
    } catch (...) {
        if (self)
            close(cancellation());
        throw;
    }
}
