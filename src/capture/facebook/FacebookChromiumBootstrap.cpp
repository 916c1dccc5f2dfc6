/*
 * Drives a visible Chromium through DevTools commands, either to list the signed-in user's live
 * rooms or to capture the comment subscription of one live page. Both routes open the browser
 * under the application's gate and the profile lock, poll the page with scripts, and then end the
 * browser and close. Meanwhile browser events feed sent socket frames to the capture, and an event
 * that fails is stored and closes the window. A close can come during any wait, so waits end with
 * a cancellation, which the outer coroutines turn into the stored failure or a text for the user.
 * The lock and the gate are given back by a separate coroutine once the process is gone.
 */
#include "FacebookChromiumBootstrap.h"
#include "core/AppText.h"

#include "FacebookBrowserProfile.h"
#include "FacebookProtocol.h"
#include "capture/browser/HeadlessBrowser.h"
#include "core/CommentError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

namespace {
// Progress texts for status(), which skips a text equal to the last one.
const QString reusingText = QStringLiteral("正在复用本机 Facebook 登录并查找直播…");
const QString searchingText = QStringLiteral("正在查找个人账号和管理主页的直播…");
const QString openingText = QStringLiteral("正在打开 Facebook 直播页面…");
const QString checkingText = QStringLiteral("正在确认 Facebook 登录和直播状态…");
const QString signedInText = QStringLiteral("Facebook 登录已完成，正在确认直播状态…");
const QString reusedText = QStringLiteral("已复用本机 Facebook 登录，正在确认直播状态…");
const QString waitingCommentsText = QStringLiteral("正在等待 Facebook 加载直播评论，请在窗口中展开评论列表。");

// What Chromium answers when the page changed under a running script. The texts are compared
// whole, the second one with its full stop, so any other wording counts as a real failure.
const QStringList navigationRaceTexts = {
    QStringLiteral("Cannot find context with specified id"), QStringLiteral("Execution context was destroyed."),
    QStringLiteral("Cannot find default execution context"), QStringLiteral("Inspected target navigated or closed")};

// Read once and kept, since receive() asks on each event.
bool diagnosticsWanted()
{
    static const bool wanted = QCoreApplication::arguments().contains(QStringLiteral("--local-live-diagnostics"));
    return wanted;
}

// One command's outcome: whichever of the answer, the connection's end and the time-out comes
// first settles it; the others find it settled and do nothing.
struct CommandRace {
    // Stays empty when the command failed; await_resume() looks at the error first.
    std::optional<QJsonObject> result;
    std::exception_ptr error;
    bool done = false;
    // Empty until command() suspends. There is room for one waiter, so a race is awaited once.
    std::coroutine_handle<> waiter;
    // Ends the sleep in expireCommand() as soon as the race is settled.
    CancellationToken timer;

    // The caller sets the result or the error before this, because the waiter reads them when it
    // resumes. It resumes from the event loop and not inside the browser's callback, and the
    // exchange keeps it from being resumed twice. If the race settles before anyone waits, there
    // is no handle, and await_ready() then skips the suspension.
    void settle()
    {
        done = true;
        timer.cancel();
        if (const auto handle = std::exchange(waiter, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

// Holds the race by shared pointer, as the two coroutines that may settle it do.
struct RaceAwaiter {
    std::shared_ptr<CommandRace> race;
    bool await_ready() const noexcept { return race->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    QJsonObject await_resume() const
    {
        if (race->error)
            std::rethrow_exception(race->error);
        return race->result.value_or(QJsonObject());
    }
};

// Started by command() without being awaited. The arguments are taken by value because the
// coroutine can outlive the caller's frame: after a time-out it still waits for the browser's
// answer.
QCoro::Task<void> forwardCommand(std::shared_ptr<CommandRace> race, QPointer<HeadlessBrowser> browser, QString method,
                                 QJsonObject params, QString session)
{
    try {
        if (!browser)
            throw CancellationError();
        auto sending = browser->command(method, params, session);
        const QJsonObject result = co_await std::move(sending);
        // An answer that comes after the time-out is dropped; the waiter has already been given
        // the error.
        if (!race->done) {
            race->result = result;
            race->settle();
        }
    } catch (const DevToolsError &error) {
        if (race->done)
            co_return;
        // The browser answered with an error here. Any other kind means there was no proper
        // answer, which the user sees as a failed window.
        if (error.kind() == DevToolsError::Kind::commandFailed) {
            // Only a script evaluation with code -32000 and one of the known texts may be tried
            // again. The same text in answer to Page.navigate is an ordinary failure.
            const bool isRace = method == QLatin1String("Runtime.evaluate") && error.code() == -32000 &&
                                navigationRaceTexts.contains(error.userMessage());
            race->error = std::make_exception_ptr(FacebookBrowserCommandFailure(method, error.code(), isRace));
        } else {
            race->error = std::make_exception_ptr(CommentError(FacebookChromiumBootstrap::windowFailedText()));
        }
        race->settle();
    } catch (...) {
        if (!race->done) {
            race->error = std::current_exception();
            race->settle();
        }
    }
}

// The other half of the race, also started without being awaited. Its sleep uses the race's own
// token, so an answered command does not leave a timer running for the whole time-out.
QCoro::Task<void> expireCommand(std::shared_ptr<CommandRace> race, std::shared_ptr<FacebookClock> clock,
                                qint64 milliseconds, QString method, std::function<void()> onTimeout)
{
    auto sleeping = clock->sleep(milliseconds, race->timer);
    const bool slept = co_await std::move(sleeping);
    // False means that settle() cancelled the sleep. The second test covers a sleep that ran out
    // just as the answer came.
    if (!slept || race->done)
        co_return;
    onTimeout();
    // A page that does not load points to the network; any other silent command points to the
    // window.
    race->error = std::make_exception_ptr(CommentError(method == QLatin1String("Page.navigate")
                                                                 ? FacebookChromiumBootstrap::loadFailedText()
                                                                 : FacebookChromiumBootstrap::windowFailedText()));
    race->settle();
}

// Waits for the browser to go after it was asked to close: its process group is killed after
// the browser's usual grace, and while even the kill does not end it, the profile lock and the
// gate stay taken until its exit is seen.
QCoro::Task<void> cleanUp(QPointer<HeadlessBrowser> browser, std::shared_ptr<FacebookBrowserProfile> lease,
                          bool ownsGate, std::shared_ptr<FacebookClock> clock)
{
    // The owner's token is cancelled before this starts, so a sleep on it would end at once; these
    // waits must run their full time.
    const CancellationToken never = CancellationToken::none();
    // The pointer turns null when the browser object is deleted, and that counts as gone.
    const auto running = [&browser] { return browser && browser->isRunning(); };
    for (int poll = 0; poll < HeadlessBrowser::killDelayMs / 100 && running(); ++poll) {
        auto sleeping = clock->sleep(100, never);
        co_await std::move(sleeping);
    }
    if (running())
        browser->signalGroup(SIGKILL);
    // Twenty polls of 100 ms give the killed group about 2 seconds before the gate stops counting
    // as closing.
    for (int poll = 0; poll < 20 && running(); ++poll) {
        auto sleeping = clock->sleep(100, never);
        co_await std::move(sleeping);
    }
    if (ownsGate && running())
        FacebookBrowserGate::setClosing(false);
    while (running()) {
        auto sleeping = clock->sleep(100, never);
        co_await std::move(sleeping);
    }
    // The lock goes before the gate. Releasing the gate deletes logins whose sign-out came
    // meanwhile, and that takes the same lock through a new descriptor: it would be refused while
    // this one is still held.
    if (lease)
        lease->release();
    if (ownsGate)
        FacebookBrowserGate::release();
    // close() has already dropped its own pointer, so the object is disposed of here, after the
    // process has ended.
    if (browser)
        browser->deleteLater();
}

// With returnByValue the answer carries the value itself and not a reference to an object in the
// page; evaluatedObject() depends on that.
QJsonObject evaluation(const QString &expression)
{
    QJsonObject params;
    params.insert(QStringLiteral("expression"), expression);
    params.insert(QStringLiteral("returnByValue"), true);
    return params;
}

// Limits the answer to the cookies that apply to this address.
QJsonObject cookieQuery(const QString &url)
{
    QJsonObject params;
    params.insert(QStringLiteral("urls"), QJsonArray{url});
    return params;
}

// The answer's "result" → "value" object, or nothing.
std::optional<QJsonObject> evaluatedObject(const QJsonObject &answer)
{
    const QJsonValue result = answer.value(QStringLiteral("result"));
    if (!result.isObject())
        return std::nullopt;
    const QJsonValue value = result.toObject().value(QStringLiteral("value"));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

QString pageStateScript() { return FacebookDiscoveryPage::call(QStringLiteral("state"), QJsonArray()); }

// An exception_ptr shows its type only when rethrown. Classes derived from CommentError count too;
// the pointer must not be null.
bool isCaptureError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CommentError &) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

// userError() reads m_method and m_code, so both must be declared before m_what: members are
// initialised in the order of their declaration.
FacebookBrowserCommandFailure::FacebookBrowserCommandFailure(QString method, qint64 code, bool isNavigationRace)
    : m_method(std::move(method)), m_code(code), m_race(isNavigationRace), m_what(userError().toUtf8())
{
}

// Method and code go into the text, for example Runtime.evaluate and -32000, so a report from a
// user names the command that failed.
QString FacebookBrowserCommandFailure::userError() const
{
    return AppText::fill(QStringLiteral("Facebook 本地浏览器指令失败（{0}，{1}），请重新连接。（FB-BROWSER-COMMAND）"),
                         {m_method, QString::number(m_code)});
}

QString FacebookChromiumBootstrap::busyText() { return QStringLiteral("已有 Facebook 登录窗口，请先完成或关闭。"); }
QString FacebookChromiumBootstrap::noBrowserText() { return QStringLiteral("Facebook 本地连接需要 Chromium 浏览器（sudo apt install chromium），请先安装后重试。"); }
QString FacebookChromiumBootstrap::windowFailedText() { return QStringLiteral("Facebook 本地登录窗口连接失败或已关闭，请重新连接。"); }
QString FacebookChromiumBootstrap::loadFailedText() { return QStringLiteral("Facebook 页面加载超时或失败，请检查网络后重试。"); }
QString FacebookChromiumBootstrap::rateLimitedText() { return QStringLiteral("Facebook 已限制请求，请稍后再试。不会自动切换账号或重新登录。"); }
QString FacebookChromiumBootstrap::socketLimitText() { return QStringLiteral("Facebook 页面直播连接数量超出限制，请重新连接。（FB-SOCKET-LIMIT）"); }
QString FacebookChromiumBootstrap::captureFrameText() { return QStringLiteral("Facebook 页面发出的直播订阅数据无法解析，连接已停止。（FB-CAPTURE-FRAME）"); }
QString FacebookChromiumBootstrap::loginNeededText() { return QStringLiteral("Facebook 尚未登录或登录已失效，请在打开的窗口重新登录。"); }
QString FacebookChromiumBootstrap::loginTimeoutText() { return QStringLiteral("Facebook 登录超时，请重新查询。"); }
QString FacebookChromiumBootstrap::accountSwitchedText() { return QStringLiteral("Facebook 账号已切换，请重新查询“我的直播”。"); }
QString FacebookChromiumBootstrap::discoveryUnfinishedText() { return QStringLiteral("Facebook 直播查询未完成，请重新查询。"); }
QString FacebookChromiumBootstrap::ownershipChangedText() { return QStringLiteral("这场直播的归属或管理权限已变化，请刷新“我的直播”后重新选择。"); }
QString FacebookChromiumBootstrap::contextLostText() { return QStringLiteral("Facebook 登录后页面持续跳转，暂时无法读取直播，请重新连接。（FB-BROWSER-CONTEXT）"); }
QString FacebookChromiumBootstrap::endedText() { return QStringLiteral("这场 Facebook 直播已经结束。"); }
QString FacebookChromiumBootstrap::notLiveText() { return QStringLiteral("这个 Facebook 视频当前未开播或已经结束。"); }
QString FacebookChromiumBootstrap::windowTimeoutText() { return QStringLiteral("Facebook 登录窗口已关闭或超过 5 分钟，请重新连接。"); }

// One object for the whole process, handed out by reference: what a caller changes in it stays
// changed for later callers.
FacebookChromiumBootstrap::Limits &FacebookChromiumBootstrap::defaultLimits()
{
    static Limits limits;
    return limits;
}

// Starts nothing. An expected room makes prepare() look up the account's rooms and confirm the
// ownership before it captures; without one it goes straight to the address.
FacebookChromiumBootstrap::FacebookChromiumBootstrap(std::optional<FacebookOwnedRoom> expectedRoom, Report report,
                                                     std::shared_ptr<FacebookClock> clock, FacebookEndpoints endpoints)
    : m_expectedRoom(std::move(expectedRoom)), m_report(std::move(report)), m_clock(std::move(clock)),
      m_endpoints(endpoints), m_capture(endpoints)
{
}

// The clean-up that close() may start uses nothing of this object and goes on after it is gone.
FacebookChromiumBootstrap::~FacebookChromiumBootstrap() { close(); }

// Also 0 after close(), which drops the pointer while the process may still be shutting down.
qint64 FacebookChromiumBootstrap::browserProcessId() const { return m_browser ? m_browser->processId() : 0; }

QStringList FacebookChromiumBootstrap::browserArguments()
{
    // The merchant browses in this window (sign-in, links), so the background services that
    // protect browsing (safe-browsing lists, certificate revocation updates) stay on; the ones
    // that only report to the browser's maker are off.
    return {QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-sync"), QStringLiteral("--disable-default-apps"),
            QStringLiteral("--disable-domain-reliability"), QStringLiteral("--disable-breakpad"),
            QStringLiteral("--metrics-recording-only"), QStringLiteral("--no-pings"),
            QStringLiteral("--mute-audio"), QStringLiteral("--window-size=1100,780"), QStringLiteral("about:blank")};
}

// The signal goes out each time; the line on standard output needs the diagnostics option. The
// size in that line stays at its starting value without the option, since receive() measures it
// only then.
void FacebookChromiumBootstrap::diagnostic(const QString &event, qint64 code)
{
    emit diagnosticEvent(event, code);
    if (!diagnosticsWanted())
        return;
    const QByteArray line = "[FacebookBrowser] " + event.toUtf8() + " code=" + QByteArray::number(code) +
                            " messages=" + QByteArray::number(m_receivedMessageCount) +
                            " maxBytes=" + QByteArray::number(m_largestMessage) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// The polling loops call this about once a second, so a repeated text is dropped. A caller that
// wants the same text reported again clears m_lastStatus first.
void FacebookChromiumBootstrap::status(const QString &text)
{
    if (text == m_lastStatus)
        return;
    m_lastStatus = text;
    if (m_report)
        m_report(text);
}

void FacebookChromiumBootstrap::fail(std::exception_ptr failure)
{
    // Stored before close(), which wakes the waiting coroutines with a CancellationError. The
    // mapping functions look at m_failure first and so still report the real cause.
    m_failure = failure;
    close();
}

// fail() leaves the object both failed and closed, and the closed test comes first. The caller
// then gets a CancellationError, which the mapping functions replace with m_failure.
void FacebookChromiumBootstrap::checkAlive() const
{
    if (m_closed)
        throw CancellationError();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void FacebookChromiumBootstrap::close()
{
    if (m_closed)
        return;
    // Set before anything below can call back: a nested close() returns, and the browser's
    // disconnect is no longer taken for a failure.
    m_closed = true;
    diagnostic(QStringLiteral("close"));
    // Wakes each pause(), which then throws CancellationError.
    m_token.cancel();
    // The member is cleared so that command() refuses from now on; the local pointer serves the
    // rest of the shutdown.
    const QPointer<HeadlessBrowser> browser = m_browser;
    m_browser = nullptr;
    // Asked over its pipe first: a browser that still reads it ends at once.
    if (browser)
        browser->detach(true);
    // Ownership moves to a shared pointer for the clean-up coroutine, so the profile stays locked
    // until the process has gone.
    std::shared_ptr<FacebookBrowserProfile> lease(m_profileLease.release());
    // Whoever takes the flag must give the gate back, and the exchange makes sure that happens
    // once.
    const bool ownsGate = std::exchange(m_ownsGate, false);
    if (browser && browser->isRunning())
        browser->signal(SIGHUP);
    // Closed before the gate was taken or after a refusal: there is nothing to wait for or give
    // back.
    if (!browser && !lease && !ownsGate)
        return;
    // Must come before cleanUp(), which runs at once up to its first wait and, with no browser
    // running, has released the gate by then.
    if (ownsGate)
        FacebookBrowserGate::setClosing(true);
    auto cleaning = cleanUp(browser, lease, ownsGate, m_clock);
    // Dropping a QCoro task does not stop its coroutine. All that cleanUp() needs was passed by
    // value, so it finishes alone.
    Q_UNUSED(cleaning);
}

// The wait used by all the polling loops; it ends early when the object closes.
QCoro::Task<void> FacebookChromiumBootstrap::pause(qint64 milliseconds)
{
    auto sleeping = m_clock->sleep(milliseconds, m_token);
    const bool slept = co_await std::move(sleeping);
    // The sleep's result is tested first: after a cancel the object may be on its way out, and
    // m_closed is then not read.
    if (!slept || m_closed)
        throw CancellationError();
}

// Sends one DevTools command and waits for whichever comes first, the answer or the time-out. Both
// halves share the race, so this coroutine resumes once, with either the result or the error.
QCoro::Task<QJsonObject> FacebookChromiumBootstrap::command(QString method, QJsonObject params, qint64 timeoutMs,
                                                             bool page)
{
    if (m_closed || !m_browser)
        throw CancellationError();
    diagnostic(QStringLiteral("command-start-") + method);
    auto race = std::make_shared<CommandRace>();
    QPointer<FacebookChromiumBootstrap> self(this);
    // Page commands carry the attached session; commands to the browser itself, such as
    // Target.getTargets, go without one.
    auto forwarding = forwardCommand(race, m_browser, method, params, page ? m_sessionId : QString());
    Q_UNUSED(forwarding);
    // The timer can fire after this object has gone, hence the guarded pointer.
    auto expiring = expireCommand(race, m_clock, timeoutMs, method, [self, method] {
        if (self)
            self->diagnostic(QStringLiteral("command-timeout-") + method);
    });
    Q_UNUSED(expiring);
    RaceAwaiter awaiter{race};
    const QJsonObject result = co_await awaiter;
    // The object may have been deleted while the command was waiting. A failed command does not
    // come this far, because the await throws.
    if (self)
        diagnostic(QStringLiteral("command-result-") + method);
    co_return result;
}

// Runs as a slot, so no exception may leave it: whatever goes wrong inside is passed to fail(),
// which closes the window and leaves the cause for the waiting coroutine.
void FacebookChromiumBootstrap::receive(const QString &method, const QJsonObject &params, const QString &sessionId)
{
    // Events that carry another session's id are not this page's.
    if (m_closed || sessionId != m_sessionId)
        return;
    ++m_receivedMessageCount;
    // Measuring means writing the event out as JSON again, so it is done only when the number will
    // be shown.
    if (diagnosticsWanted())
        m_largestMessage = std::max<qint64>(m_largestMessage, QJsonDocument(params).toJson(QJsonDocument::Compact).size());
    try {
        if (method == QLatin1String("Network.webSocketCreated")) {
            // Off while rooms are being looked up. Sockets opened then are not watched, and their
            // frames are ignored below.
            if (!m_capturesComments)
                return;
            const QJsonValue url = params.value(QStringLiteral("url"));
            if (!url.isString())
                return;
            const std::optional<QUrl> gateway = FacebookProtocol::observedGateway(url.toString(), m_endpoints);
            const QJsonValue requestId = params.value(QStringLiteral("requestId"));
            if (!gateway || !requestId.isString())
                return;
            // An id that is already watched gets through at the limit, because the insert replaces
            // its entry and adds none.
            if (m_watched.size() >= maximumWatchedSockets && !m_watched.contains(requestId.toString()))
                throw CommentError(socketLimitText());
            m_watched.insert(requestId.toString(), url.toString());
        } else if (method == QLatin1String("Network.webSocketFrameSent")) {
            const QString requestId = params.value(QStringLiteral("requestId")).toString();
            const auto watched = m_watched.constFind(requestId);
            // Frames count only for sockets accepted above as gateways.
            if (watched == m_watched.cend())
                return;
            const QJsonObject response = params.value(QStringLiteral("response")).toObject();
            const QJsonValue opcode = response.value(QStringLiteral("opcode"));
            const QJsonValue payload = response.value(QStringLiteral("payloadData"));
            // Opcode 2 is a binary WebSocket frame, whose payload DevTools delivers as Base64.
            // Text and control frames are skipped.
            if (!opcode.isDouble() || opcode.toInteger() != 2 || !payload.isString())
                return;
            const QString text = payload.toString();
            // The length is tested before decoding, so an oversized frame is not unpacked first.
            bool usable = text.size() <= maximumFramePayloadCharacters;
            if (usable) {
                // Without the abort option, characters outside Base64 would be skipped and a
                // damaged frame would be decoded into wrong bytes.
                const auto decoded =
                    QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                usable = bool(decoded);
                if (usable) {
                    try {
                        // Whatever the capture throws, its own limits included, reaches the user
                        // as the one text about frames.
                        m_capture.sent(*watched, *decoded, requestId);
                    } catch (...) {
                        usable = false;
                    }
                }
            }
            if (!usable)
                throw CommentError(captureFrameText());
        } else if (method == QLatin1String("Network.webSocketClosed")) {
            const QJsonValue requestId = params.value(QStringLiteral("requestId"));
            if (!requestId.isString())
                return;
            m_watched.remove(requestId.toString());
            // The same request id was given to sent() as the connection, so this finds what that
            // socket left behind.
            m_capture.closed(requestId.toString());
        } else if (method == QLatin1String("Network.responseReceived")) {
            const QJsonObject response = params.value(QStringLiteral("response")).toObject();
            const QJsonValue status = response.value(QStringLiteral("status"));
            // 429 is HTTP's answer for too many requests; it stops the whole attempt and is not
            // retried.
            if (!status.isDouble() || status.toInteger() != 429)
                return;
            const QUrl url(response.value(QStringLiteral("url")).toString());
            const QString domain = m_endpoints.cookieDomain();
            if (!url.isValid() || url.host().isEmpty())
                return;
            if (url.host() == domain || url.host().endsWith(u'.' + domain))
                throw CommentError(rateLimitedText());
        } else if (method == QLatin1String("Page.frameNavigated")) {
            const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
            // A frame with a parent is embedded in the page, and its navigation must not throw
            // away the page's own sockets.
            if (frame.contains(QStringLiteral("parentId")))
                return;
            const QJsonValue url = frame.value(QStringLiteral("url"));
            if (!url.isString() || url.toString() == QLatin1String("about:blank"))
                return;
            // Called for its check: if it rejects the new address by throwing, the window is
            // closed through fail().
            FacebookProtocol::page(url.toString(), m_endpoints);
            // The sockets belonged to the previous document. Frames that still arrive from them
            // find no watched id and are dropped.
            m_watched.clear();
            m_capture.reset();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

// Takes the gate, then the profile lock, then starts the browser, attaches to its blank page,
// prepares that page and loads the address. Each step needs the one before it. A failure on the
// way is not undone here: discover() and prepareOwned() call close() for that.
QCoro::Task<void> FacebookChromiumBootstrap::openBrowser(QString input)
{
    diagnostic(QStringLiteral("open"));
    if (m_closed)
        throw CancellationError();
    // Checked first, so that a bad address fails before the gate or the profile is taken.
    const QUrl page = FacebookProtocol::page(input, m_endpoints);

    // A window still open refuses after a short wait; one that is closing (a road just failed or
    // was cancelled) is waited for: its close is bounded by its kill.
    for (int sleeps = 0; FacebookBrowserGate::isTaken();) {
        // While the other window is closing, the count stands still. Otherwise the 51st look
        // throws, after 50 pauses of 100 ms or about 5 seconds.
        if (!FacebookBrowserGate::isClosing() && ++sleeps > 50)
            throw CommentError(busyText());
        auto waiting = pause(100);
        co_await std::move(waiting);
    }
    // A close that came during the wait took nothing, so nothing is taken for it now.
    if (m_closed)
        throw CancellationError();
    // No wait lies between the loop's last look and this call. The gate is a plain flag without a
    // lock, so it must be used from one thread.
    FacebookBrowserGate::take();
    // From here on close() has something to give back, even if no browser is ever started.
    m_ownsGate = true;

    const std::optional<QString> executable = HeadlessBrowser::findExecutable();
    if (!executable)
        throw CommentError(noBrowserText());
    const std::optional<QString> root = FacebookBrowserProfile::root();
    if (!root)
        throw CommentError(windowFailedText());
    m_profileLease = std::make_unique<FacebookBrowserProfile>(*root);
    const QString directory = m_profileLease->directory();
    // The lock alone does not show this: it ends with the application process that held it, while
    // a browser started by that process may live on and still use the folder.
    if (FacebookBrowserProfile::browserStillRuns(directory))
        throw CommentError(busyText());
    // A port file of an older launch means nothing to a browser driven over the pipe.
    QFile::remove(QDir(directory).filePath(QStringLiteral("DevToolsActivePort")));
    const QString defaultProfile = QDir(directory).filePath(QStringLiteral("Default"));
    // mkpath() follows the umask, so the mode is set explicitly afterwards.
    if (!QDir().mkpath(defaultProfile) || ::chmod(QFile::encodeName(defaultProfile).constData(), 0700) != 0)
        throw std::runtime_error("cannot create the browser's default profile");
    // Before the start, because a running browser keeps its preferences in memory and writes them
    // over the file.
    FacebookBrowserProfile::configureChromium(defaultProfile);

    auto *browser = new HeadlessBrowser(maximumMessageBytes);
    // Assigned before the start, so that close() also reaches a browser whose start fails halfway.
    m_browser = browser;
    connect(browser, &HeadlessBrowser::eventReceived, this, &FacebookChromiumBootstrap::receive);
    connect(browser, &HeadlessBrowser::disconnected, this, [this](const QString &) {
        // finishBrowser() ends the connection on purpose, and close() does so too; only a loss in
        // between is a failure.
        if (m_closed || m_finishingBrowser)
            return;
        diagnostic(QStringLiteral("socket-receive-failed"), 1);
        fail(std::make_exception_ptr(CommentError(windowFailedText())));
    });
    browser->startVisible(*executable, browserArguments(), directory);
    diagnostic(QStringLiteral("process-started"));

    // The browser opens its blank page on its own; it is attached to once listed.
    QString session;
    for (int attempt = 0; session.isEmpty(); ++attempt) {
        if (m_closed || !m_browser || !m_browser->isRunning())
            throw CancellationError();
        // A hundred rounds with pauses of 100 ms give the blank page about 10 seconds to appear,
        // plus the time the commands take.
        if (attempt == 100)
            throw CommentError(windowFailedText());
        auto listing = command(QStringLiteral("Target.getTargets"), QJsonObject(), m_limits.setupMs, false);
        const QJsonObject listed = co_await std::move(listing);
        QString targetId;
        const QJsonArray targets = listed.value(QStringLiteral("targetInfos")).toArray();
        for (const QJsonValue &target : targets) {
            const QJsonObject info = target.toObject();
            // Other targets can be listed as well; the first blank page is the one that gets
            // driven.
            if (info.value(QStringLiteral("type")).toString() == QLatin1String("page") &&
                info.value(QStringLiteral("url")).toString() == QLatin1String("about:blank")) {
                targetId = info.value(QStringLiteral("targetId")).toString();
                break;
            }
        }
        if (targetId.isEmpty()) {
            auto waiting = pause(100);
            co_await std::move(waiting);
            continue;
        }
        QJsonObject attach;
        attach.insert(QStringLiteral("targetId"), targetId);
        // In flat mode the page's messages share the browser's connection and carry a session id,
        // by which receive() tells them apart.
        attach.insert(QStringLiteral("flatten"), true);
        auto attaching = command(QStringLiteral("Target.attachToTarget"), attach, m_limits.setupMs, false);
        const QJsonObject attached = co_await std::move(attaching);
        session = attached.value(QStringLiteral("sessionId")).toString();
        if (session.isEmpty())
            FacebookProtocol::fail();
    }
    // Page commands and receive() both go by this id, so it must be set before the first page
    // command.
    m_sessionId = session;
    diagnostic(QStringLiteral("socket-started"));

    // Switched on before the navigation; sockets that the page opens earlier would not be
    // reported.
    auto enabling = command(QStringLiteral("Network.enable"), QJsonObject(), m_limits.setupMs);
    co_await std::move(enabling);
    auto versioning = command(QStringLiteral("Browser.getVersion"), QJsonObject(), m_limits.setupMs, false);
    const QJsonObject version = co_await std::move(versioning);
    const QJsonValue userAgent = version.value(QStringLiteral("userAgent"));
    if (!userAgent.isString())
        FacebookProtocol::fail();
    QJsonObject agent;
    // The browser's own user agent is handed back unchanged. The override command requires one,
    // and the language is what changes.
    agent.insert(QStringLiteral("userAgent"), userAgent.toString());
    agent.insert(QStringLiteral("acceptLanguage"), QStringLiteral("en-US,en;q=0.9"));
    auto overriding = command(QStringLiteral("Network.setUserAgentOverride"), agent, m_limits.setupMs);
    co_await std::move(overriding);
    QJsonObject locale;
    locale.insert(QStringLiteral("locale"), QStringLiteral("en_US"));
    auto localising = command(QStringLiteral("Emulation.setLocaleOverride"), locale, m_limits.setupMs);
    co_await std::move(localising);
    QJsonObject bypass;
    bypass.insert(QStringLiteral("bypass"), true);
    auto bypassing = command(QStringLiteral("Network.setBypassServiceWorker"), bypass, m_limits.setupMs);
    co_await std::move(bypassing);
    // Frame navigations are reported only after this, and receive() relies on them to reset the
    // capture for the page loaded next.
    auto paging = command(QStringLiteral("Page.enable"), QJsonObject(), m_limits.setupMs);
    co_await std::move(paging);

    auto navigating = navigate(page.toString());
    co_await std::move(navigating);
}

// Reads the page's state, and tries again when a navigation tore the script's context away.
QCoro::Task<QJsonObject> FacebookChromiumBootstrap::pageSnapshot()
{
    for (int attempts = 0;; ++attempts) {
        try {
            auto evaluating = command(QStringLiteral("Runtime.evaluate"), evaluation(pageStateScript()), m_limits.setupMs);
            const QJsonObject answer = co_await std::move(evaluating);
            const std::optional<QJsonObject> state = evaluatedObject(answer);
            if (!state)
                FacebookProtocol::fail();
            co_return *state;
        } catch (const FacebookBrowserCommandFailure &failure) {
            // The eighth try is the last one: seven races are each followed by a pause of 500 ms,
            // and another race is thrown to the caller. Failures of any other kind are not
            // retried.
            if (!failure.isNavigationRace() || attempts == 7)
                throw;
        }
        // Placed after the handler because C++ does not allow co_await inside a catch block.
        auto waiting = pause(500);
        co_await std::move(waiting);
    }
}

// Loads an address and returns once a new document can be used. The command's answer alone does
// not prove that, so the page is polled until its document number has changed and it is past
// loading.
QCoro::Task<void> FacebookChromiumBootstrap::navigate(QString address)
{
    FacebookProtocol::page(address, m_endpoints);
    // The old document's number is read first; without it, the page that is still showing could
    // pass for the new one.
    auto before = pageSnapshot();
    const QJsonObject previous = co_await std::move(before);
    const QJsonValue previousDocument = previous.value(QStringLiteral("documentID"));
    // Fixed before the command is sent, so loading and polling share one time limit.
    const QDateTime deadline = m_clock->now().addMSecs(m_limits.navigateMs);
    QJsonObject params;
    params.insert(QStringLiteral("url"), address);
    auto navigating = command(QStringLiteral("Page.navigate"), params, m_limits.navigateMs);
    const QJsonObject answer = co_await std::move(navigating);
    const QString errorText = answer.value(QStringLiteral("errorText")).toString();
    // An aborted load often means that another navigation took over, such as a redirect made by
    // the page. The polling below decides whether a document arrives.
    if (!errorText.isEmpty() && errorText != QLatin1String("net::ERR_ABORTED")) {
        diagnostic(QStringLiteral("navigation-network-failed"));
        throw CommentError(loadFailedText());
    }
    while (m_clock->now() < deadline) {
        checkAlive();
        auto reading = pageSnapshot();
        const QJsonObject state = co_await std::move(reading);
        const QJsonValue document = state.value(QStringLiteral("documentID"));
        const QJsonValue url = state.value(QStringLiteral("url"));
        const QString ready = state.value(QStringLiteral("readyState")).toString();
        // With a previous number of 5, a 5 is still the old page and a 6 is the new one. If there
        // was no previous number, any number counts as new.
        const bool isNew = document.isDouble() && (!previousDocument.isDouble() || document.toDouble() != previousDocument.toDouble());
        if (isNew && url.isString() && url.toString() != QLatin1String("about:blank") &&
            (ready == QLatin1String("interactive") || ready == QLatin1String("complete"))) {
            // The page may have been redirected, so the address it ended on is checked like the
            // one requested.
            FacebookProtocol::page(url.toString(), m_endpoints);
            diagnostic(QStringLiteral("navigation-ready"));
            co_return;
        }
        auto waiting = pause(500);
        co_await std::move(waiting);
    }
    diagnostic(QStringLiteral("navigation-document-timeout"));
    throw CommentError(loadFailedText());
}

// Tells from the cookies who is signed in and as whom they act. Without the "xs" cookie both are
// empty. With c_user 10 alone the pair is (10, 10); with i_user 20 as well it is (10, 20).
QCoro::Task<std::pair<QString, QString>> FacebookChromiumBootstrap::accountIdentity()
{
    auto reading = command(QStringLiteral("Network.getCookies"), cookieQuery(m_endpoints.webRoot()), m_limits.setupMs);
    const QJsonObject answer = co_await std::move(reading);
    const QJsonArray cookies = answer.value(QStringLiteral("cookies")).toArray();
    const QString dotted = u'.' + m_endpoints.cookieDomain();
    const QString www = FacebookEndpoints::hostName(m_endpoints.wwwHost);
    std::optional<QString> user;
    std::optional<QString> acting;
    bool signedIn = false;
    for (const QJsonValue &value : cookies) {
        const QJsonObject cookie = value.toObject();
        const QJsonValue domain = cookie.value(QStringLiteral("domain"));
        // Compared whole: only the shared domain with its leading dot or the www host itself
        // counts.
        if (!domain.isString() || (domain.toString() != dotted && domain.toString() != www))
            continue;
        const QString name = cookie.value(QStringLiteral("name")).toString();
        const QJsonValue text = cookie.value(QStringLiteral("value"));
        if (name == QLatin1String("xs"))
            signedIn = true;
        else if (name == QLatin1String("c_user") && !user)
            user = text.isString() ? text.toString() : QString();
        else if (name == QLatin1String("i_user") && !acting && text.isString())
            acting = text.toString();
    }
    if (!signedIn)
        co_return std::pair<QString, QString>();
    // May be empty although "xs" is there; callers treat an empty account as not signed in.
    const QString account = user.value_or(QString());
    co_return std::pair<QString, QString>(account, acting.value_or(account));
}

// Runs the discovery script for the given account and acting identity. It throws in place of
// returning a partial result.
QCoro::Task<FacebookDiscoverySnapshot> FacebookChromiumBootstrap::discoverySnapshot(QString account, QString acting,
                                                                                   FacebookDiscoveryAuthority authority)
{
    const QString expression = FacebookDiscoveryPage::script(account, acting, authority, m_clock->now());
    auto evaluating = command(QStringLiteral("Runtime.evaluate"), evaluation(expression), m_limits.setupMs);
    const QJsonObject answer = co_await std::move(evaluating);
    const std::optional<QJsonObject> value = evaluatedObject(answer);
    if (!value)
        FacebookProtocol::fail();
    const std::optional<FacebookDiscoverySnapshot> snapshot = FacebookDiscoverySnapshot::fromJson(*value);
    if (!snapshot)
        throw std::runtime_error("the discovery snapshot cannot be read");
    co_return *snapshot;
}

// Looks about once a second until the page shows no login and an account cookie exists. The
// pointers refer to the caller's locals, which stay alive because the caller awaits this
// coroutine.
QCoro::Task<void> FacebookChromiumBootstrap::waitSignedIn(bool first, QString expected, bool *prompted, QString *account)
{
    const QDateTime deadline = m_clock->now().addMSecs(signInWaitMs);
    bool reported = false;
    for (;;) {
        if (!(m_clock->now() < deadline))
            throw CommentError(loginTimeoutText());
        checkAlive();
        auto waiting = pause(1000);
        co_await std::move(waiting);
        auto identifying = accountIdentity();
        const auto identity = co_await std::move(identifying);
        auto reading = pageSnapshot();
        const QJsonObject state = co_await std::move(reading);
        const QJsonValue login = state.value(QStringLiteral("login"));
        // The page must say plainly that there is no login form; a missing value does not count as
        // signed in.
        const bool signedIn = login.isBool() && !login.toBool() && !identity.first.isEmpty();
        if (signedIn) {
            // After a lost sign-in the same account has to come back, since the search was begun
            // for that one.
            if (!first && identity.first != expected)
                throw CommentError(accountSwitchedText());
            *account = identity.first;
            // A later call means that the sign-in was lost, so the user counts as prompted even if
            // it returned by itself.
            if (!first)
                *prompted = true;
            co_return;
        }
        // On the first call the prompt appears with the first look that fails, and once only. For
        // later calls discoverOwned() has already shown it.
        if (first && !reported) {
            reported = true;
            status(loginNeededText());
            *prompted = true;
        }
    }
}

// Walks through the pages that the run asks for and feeds it one settled snapshot per page, or a
// failure. A lost sign-in interrupts the walk, and it starts over once the same account is back.
QCoro::Task<FacebookDiscoveryResult> FacebookChromiumBootstrap::discoverOwned()
{
    status(reusingText);
    bool prompted = false;
    QString account;
    auto firstWait = waitSignedIn(true, QString(), &prompted, &account);
    co_await std::move(firstWait);

    FacebookDiscoveryRun run(account, m_endpoints);
    run.restart();
    while (const std::optional<QString> page = run.nextPage()) {
        checkAlive();
        status(searchingText);
        auto navigating = navigate(*page);
        co_await std::move(navigating);
        std::optional<FacebookDiscoverySnapshot> last;
        auto settling = pause(1000);
        co_await std::move(settling);
        bool lost = false;
        // A recognized page is accepted from the third look on, about 3 seconds after it loaded: 1
        // second to settle and two pauses. If looks 1 and 2 are recognized they are only
        // remembered, and look 3 is processed. An unrecognized page is given up at the sixth look.
        for (int attempts = 0;;) {
            checkAlive();
            auto reading = pageSnapshot();
            const QJsonObject state = co_await std::move(reading);
            // A page that is loading again uses up the same count. After that, the last recognized
            // snapshot is used if there is one.
            if (state.value(QStringLiteral("readyState")).toString() == QLatin1String("loading")) {
                if (attempts < 5) {
                    ++attempts;
                    auto waiting = pause(1000);
                    co_await std::move(waiting);
                    continue;
                }
                if (last)
                    run.process(*last, m_clock->now());
                else
                    run.pageFailed();
                break;
            }
            auto identifying = accountIdentity();
            const auto identity = co_await std::move(identifying);
            const QJsonValue login = state.value(QStringLiteral("login"));
            // Leaves the inner loop only; the sign-in wait after it needs the page to stay where
            // it is.
            if (!(login.isBool() && !login.toBool() && !identity.first.isEmpty())) {
                lost = true;
                break;
            }
            // Rooms of two accounts must not be mixed in one result.
            if (identity.first != account)
                throw CommentError(accountSwitchedText());
            auto snapshotting = discoverySnapshot(account, identity.second, run.authority());
            const FacebookDiscoverySnapshot snapshot = co_await std::move(snapshotting);
            if (snapshot.recognized && attempts >= 2) {
                run.process(snapshot, m_clock->now());
                break;
            }
            if (snapshot.recognized) {
                last = snapshot;
            } else {
                // The page has changed since the remembered snapshot, which must not be used if
                // loading then gets stuck.
                last.reset();
                if (attempts >= 5) {
                    run.pageFailed();
                    break;
                }
            }
            ++attempts;
            auto waiting = pause(1000);
            co_await std::move(waiting);
        }
        if (lost) {
            // The same prompt may have been the last text shown; status() would drop it.
            m_lastStatus.clear();
            status(loginNeededText());
            auto again = waitSignedIn(false, account, &prompted, &account);
            co_await std::move(again);
            run.restart();
        }
    }
    // True when no sign-in had to be asked for along the way.
    co_return run.result(!prompted);
}

// The orderly end: the browser is asked to quit by itself and its exit is awaited, so it can write
// its profile, with the sign-in, before the lock is given up.
QCoro::Task<void> FacebookChromiumBootstrap::finishBrowser()
{
    diagnostic(QStringLiteral("finish-started"));
    // Set before the command, because the connection ends with the browser and would otherwise be
    // taken for a failure.
    m_finishingBrowser = true;
    try {
        // The browser may be gone before it answers, so errors are dropped; its exit is what
        // counts.
        auto closing = command(QStringLiteral("Browser.close"), QJsonObject(), m_limits.setupMs, false);
        co_await std::move(closing);
    } catch (...) {
    }
    // Local copies, so that the loop touches no member: a close() during the wait clears m_browser
    // and cancels the token.
    const QPointer<HeadlessBrowser> browser = m_browser;
    const std::shared_ptr<FacebookClock> clock = m_clock;
    const CancellationToken never = CancellationToken::none();
    // After 50 waits of 100 ms, about 5 seconds, it gets a hang-up signal; after 80, about 8
    // seconds, the wait is given up with an error.
    for (int waits = 0; browser && browser->isRunning(); ++waits) {
        if (waits == 50)
            browser->signal(SIGHUP);
        if (waits == 80)
            throw CommentError(windowFailedText());
        auto sleeping = clock->sleep(100, never);
        co_await std::move(sleeping);
    }
}

QCoro::Task<FacebookDiscoveryResult> FacebookChromiumBootstrap::discover()
{
    QPointer<FacebookChromiumBootstrap> self(this);
    // The discovery pages may open gateway sockets of their own, which must not reach the capture.
    m_capturesComments = false;
    std::exception_ptr error;
    try {
        auto opening = openBrowser(m_endpoints.origin() + QStringLiteral("/me/"));
        co_await std::move(opening);
        auto discovering = discoverOwned();
        FacebookDiscoveryResult result = co_await std::move(discovering);
        auto finishing = finishBrowser();
        co_await std::move(finishing);
        close();
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    // The holder may have deleted this object during a wait; the mapping below reads members.
    if (!self)
        throw CancellationError();
    const std::exception_ptr mapped = mappedDiscoveryError(error);
    close();
    std::rethrow_exception(mapped);
}

// The holder's cancel comes first and a stored failure next, since the error caught is then often
// just the cancellation that close() caused. Texts meant for the user pass unchanged; the rest
// becomes one general text.
std::exception_ptr FacebookChromiumBootstrap::mappedDiscoveryError(std::exception_ptr error) const
{
    if (m_cancelledByHolder)
        return std::make_exception_ptr(CancellationError());
    if (m_failure)
        return m_failure;
    if (isCaptureError(error))
        return error;
    return std::make_exception_ptr(CommentError(discoveryUnfinishedText()));
}

// Follows the order of mappedDiscoveryError(), but a failed browser command keeps its method and
// code in the text, and other errors are shown as a failed window.
std::exception_ptr FacebookChromiumBootstrap::mappedPrepareError(std::exception_ptr error) const
{
    if (m_cancelledByHolder)
        return std::make_exception_ptr(CancellationError());
    if (m_failure)
        return m_failure;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // A close that was not the caller's own shows as the window's end.
        return m_cancelledByHolder ? error : std::make_exception_ptr(CommentError(windowFailedText()));
    } catch (const FacebookBrowserCommandFailure &failure) {
        return std::make_exception_ptr(CommentError(failure.userError()));
    } catch (const CommentError &) {
        return error;
    } catch (...) {
        return std::make_exception_ptr(CommentError(windowFailedText()));
    }
}

// Converts the DevTools cookies that belong to the gateway. One that is malformed, expired or for
// another domain is left out without an error; prepareOwned() then notices if a needed one is
// missing.
QList<QNetworkCookie> FacebookChromiumBootstrap::gatewayCookies(const QJsonArray &cookies) const
{
    const QString gateway = FacebookEndpoints::hostName(m_endpoints.gatewayHost);
    // Compared as whole texts: the shared domain with its dot, and the gateway host with and
    // without one.
    const QStringList domains = {u'.' + m_endpoints.cookieDomain(), gateway, u'.' + gateway};
    const qint64 now = m_clock->now().toSecsSinceEpoch();
    QList<QNetworkCookie> converted;
    for (const QJsonValue &value : cookies) {
        const QJsonObject cookie = value.toObject();
        const QJsonValue domain = cookie.value(QStringLiteral("domain"));
        const QJsonValue name = cookie.value(QStringLiteral("name"));
        const QJsonValue text = cookie.value(QStringLiteral("value"));
        const QJsonValue path = cookie.value(QStringLiteral("path"));
        if (!domain.isString() || !domains.contains(domain.toString()) || !name.isString() || !text.isString() ||
            !path.isString())
            continue;
        // Cookies travel in one header line, which a line break inside a name or value would
        // split.
        const auto hasBreak = [](const QString &part) {
            return part.contains(u'\r') || part.contains(u'\n');
        };
        if (hasBreak(name.toString()) || hasBreak(text.toString()) || name.toString().isEmpty())
            continue;
        QNetworkCookie made(name.toString().toUtf8(), text.toString().toUtf8());
        made.setDomain(domain.toString());
        made.setPath(path.toString());
        if (cookie.value(QStringLiteral("secure")).toBool(false))
            made.setSecure(true);
        const QJsonValue expires = cookie.value(QStringLiteral("expires"));
        // A session cookie has no positive expiry and gets no date. Fractions are cut off: with
        // the time at 1000, an expiry of 1000.9 is already over and 1001 is kept.
        if (expires.isDouble() && expires.toDouble() > 0) {
            if (qint64(expires.toDouble()) <= now)
                continue;
            made.setExpirationDate(QDateTime::fromSecsSinceEpoch(qint64(expires.toDouble()), Qt::UTC));
        }
        converted.append(made);
    }
    return converted;
}

// Wraps prepareOwned(), which does the work and the closing; this layer only turns its errors into
// what the caller is shown.
QCoro::Task<FacebookSession> FacebookChromiumBootstrap::prepare(QString input)
{
    QPointer<FacebookChromiumBootstrap> self(this);
    std::exception_ptr error;
    try {
        auto preparing = prepareOwned(input);
        FacebookSession session = co_await std::move(preparing);
        co_return session;
    } catch (...) {
        error = std::current_exception();
    }
    // After a deletion during a wait there are no members left to map the error with.
    if (!self)
        throw CancellationError();
    std::rethrow_exception(mappedPrepareError(error));
}

QCoro::Task<FacebookSession> FacebookChromiumBootstrap::prepareOwned(QString input)
{
    try {
        // With an expected room the discovery pages come first, and sockets opened there must not
        // be captured.
        m_capturesComments = !m_expectedRoom;
        // The lookup starts from the user's own page; the live page is opened only after the room
        // has been confirmed.
        auto opening = openBrowser(m_expectedRoom ? m_endpoints.origin() + QStringLiteral("/me/") : input);
        co_await std::move(opening);
        FacebookDiscoveryAuthority authority;
        if (m_expectedRoom) {
            auto discovering = discoverOwned();
            const FacebookDiscoveryResult found = co_await std::move(discovering);
            const FacebookOwnedRoom &expected = *m_expectedRoom;
            // All four values must agree: the same video under another owner, kind or account is
            // refused.
            const bool listed = std::any_of(found.rooms.cbegin(), found.rooms.cend(), [&](const FacebookOwnedRoom &room) {
                return room.id == expected.id && room.ownerID == expected.ownerID && room.kind == expected.kind &&
                       room.accountID == expected.accountID;
            });
            if (!listed)
                throw CommentError(ownershipChangedText());
            // Kept for the second ownership check on the live page.
            authority = found.authority;
            // Must be on before the navigation, because the page opens its sockets while it loads.
            m_capturesComments = true;
            auto navigating = navigate(input);
            co_await std::move(navigating);
        }

        // Starts after the lookup, so time spent there does not shorten the wait for the live
        // page.
        const QDateTime deadline = m_clock->now().addMSecs(confirmationWindowMs);
        bool prompted = false;
        int races = 0;
        // The first status of this phase is reported even if it equals the last one of the lookup.
        m_lastStatus.clear();
        for (;;) {
            if (!(m_clock->now() < deadline))
                throw CommentError(windowTimeoutText());
            checkAlive();
            if (!m_browser || !m_browser->isRunning())
                throw CancellationError();
            auto waiting = pause(1000);
            co_await std::move(waiting);

            QJsonObject answer;
            try {
                auto evaluating = command(QStringLiteral("Runtime.evaluate"), evaluation(pageStateScript()), m_limits.setupMs);
                answer = co_await std::move(evaluating);
            } catch (const FacebookBrowserCommandFailure &failure) {
                if (!failure.isNavigationRace())
                    throw;
                // Eight races in a row are tolerated and the ninth throws; one good answer sets
                // the count back to zero.
                if (races > 7)
                    throw CommentError(contextLostText());
                ++races;
                continue;
            }
            races = 0;
            const std::optional<QJsonObject> stateValue = evaluatedObject(answer);
            // No readable state yet, so the loop looks again until the deadline.
            if (!stateValue)
                continue;
            const QJsonObject &state = *stateValue;
            if (state.value(QStringLiteral("login")).toBool(false) && state.value(QStringLiteral("login")).isBool()) {
                status(loginNeededText());
                // Remembered so that a later success is reported as a completed login and not as a
                // reused one.
                prompted = true;
                continue;
            }
            const QJsonValue url = state.value(QStringLiteral("url"));
            if (!url.isString() || url.toString() == QLatin1String("about:blank")) {
                status(openingText);
                continue;
            }
            const QJsonValue canonical = state.value(QStringLiteral("canonical"));
            // Gives nothing until the page's address and canonical link can be matched to the
            // requested input; until then the page counts as still opening.
            const std::optional<QString> video = FacebookProtocol::observedVideo(
                input, url.toString(), canonical.isString() ? canonical.toString() : QString(), m_endpoints);
            if (!video) {
                status(openingText);
                continue;
            }
            // Asks for the cookies that the gateway would receive, since these go into the
            // session.
            auto reading = command(QStringLiteral("Network.getCookies"), cookieQuery(m_endpoints.gatewayCookieURL()),
                                   m_limits.setupMs);
            const QJsonObject cookieAnswer = co_await std::move(reading);
            const QList<QNetworkCookie> cookies = gatewayCookies(cookieAnswer.value(QStringLiteral("cookies")).toArray());
            std::optional<QString> account;
            std::optional<QString> acting;
            bool hasSecret = false;
            for (const QNetworkCookie &cookie : cookies) {
                if (cookie.name() == "c_user" && !account)
                    account = QString::fromUtf8(cookie.value());
                else if (cookie.name() == "i_user" && !acting)
                    acting = QString::fromUtf8(cookie.value());
                hasSecret = hasSecret || cookie.name() == "xs";
            }
            // The page can look signed in before these cookies are there, so their absence leads
            // back to the prompt.
            if (!account || !hasSecret) {
                status(loginNeededText());
                prompted = true;
                continue;
            }
            // Without a separate acting identity the account acts as itself.
            const QString actingID = acting.value_or(*account);

            QJsonObject connection;
            try {
                const QString expression = FacebookDiscoveryPage::connectionScript(*video, *account, actingID);
                auto checking = command(QStringLiteral("Runtime.evaluate"), evaluation(expression), m_limits.setupMs);
                const QJsonObject checked = co_await std::move(checking);
                connection = evaluatedObject(checked).value_or(QJsonObject());
            } catch (const FacebookBrowserCommandFailure &failure) {
                if (!failure.isNavigationRace())
                    throw;
                // This race is not counted; the next round starts with a state read, which keeps
                // its own count.
                continue;
            }
            if (connection.value(QStringLiteral("authenticated")).toBool(false))
                status(prompted ? signedInText : reusedText);
            else
                status(checkingText);
            // Tested before the live signs, so an ended broadcast is refused even if the page
            // still shows it as live.
            if (connection.value(QStringLiteral("ended")).toBool(false))
                throw CommentError(endedText());
            // Either sign is enough. Without one, a plain "notLive" stops the attempt, and any
            // other state is looked at again in the next round.
            const bool live = connection.value(QStringLiteral("live")).toBool(false) ||
                              connection.value(QStringLiteral("state")).toString() == QLatin1String("live");
            if (!live) {
                if (connection.value(QStringLiteral("state")).toString() == QLatin1String("notLive"))
                    throw CommentError(notLiveText());
                continue;
            }
            if (m_expectedRoom) {
                // The first check came from the list; this one reads the live page itself, as the
                // rights may have changed since. The page must also show the expected video.
                auto snapshotting = discoverySnapshot(*account, actingID, authority);
                const FacebookDiscoverySnapshot snapshot = co_await std::move(snapshotting);
                if (!snapshot.verified(*m_expectedRoom, *account) || m_expectedRoom->id != *video)
                    throw CommentError(ownershipChangedText());
            }
            const QJsonValue title = state.value(QStringLiteral("title"));
            // Nothing means that no subscription for this video has been captured yet, and the
            // user is asked to open the comments. An ambiguous or malformed one throws and ends
            // the attempt.
            const std::optional<FacebookSession> session =
                m_capture.complete(*video, title.isString() ? title.toString() : QStringLiteral("Facebook"),
                                   state.value(QStringLiteral("ua")).toString(), cookies, m_clock->now());
            if (!session) {
                status(waitingCommentsText);
                continue;
            }
            // The session is a copy by now, so ending the browser and closing cannot change it.
            auto finishing = finishBrowser();
            co_await std::move(finishing);
            close();
            co_return *session;
        }
    } catch (...) {
        close();
        throw;
    }
}

// Applies to the current app account. It throws while any browser holds the gate, so the window
// has to be closed first.
void FacebookChromiumBootstrap::clearLogin() { FacebookBrowserProfile::clearLogin(FacebookBrowserProfile::account()); }
