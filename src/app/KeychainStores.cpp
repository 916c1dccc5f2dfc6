/*
 * Keeps the sign-in token and remembered login in the system's secret store through QtKeychain,
 * with blocking and awaitable calls. Each store turns its value to bytes and passes them to the
 * generic password layer, which builds a job and queues it on one dedicated thread. The answer, or
 * a time-out, settles a shared state once, and that wakes whichever kind of caller is waiting.
 * Reads can be started early and picked up by a later awaited load; saves and removals drop such a
 * read first. Failed saves throw, failed loads look like an absent item, and failed removals go
 * unreported.
 */
#include "KeychainStores.h"

#include "api/ClientConfiguration.h"
#include "core/FlexibleValues.h"
#include "core/ProcessEnd.h"
#include "core/JsonDecodeError.h"
#include "models/JsonReaders.h"
#include "platform/BundleInfo.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

const QString SecureStorageConfiguration::applicationIdentifier = QStringLiteral("app.nimbrel.client");
const QString SecureStorageConfiguration::overrideKey = QStringLiteral("NIMBREL_KEYCHAIN_SERVICE");
const QString SecureTokenStore::defaultAccount = QStringLiteral("auth-token");
const QString SecureLoginCredentialStore::defaultAccount = QStringLiteral("remembered-login");

namespace {
// The parts join to names such as "app.nimbrel.client.keychain.development.v2".
const QString keychainInfix = QStringLiteral(".keychain.");
const QString installedName = QStringLiteral("installed");
const QString developmentName = QStringLiteral("development");
const QString versionSuffix = QStringLiteral(".v2");
const QString errorPrefix = QStringLiteral("Keychain error ");

// QtKeychain reports through signals. The jobs run on a thread of their own; a caller either
// waits for the answer (the blocking calls) or awaits it (the asynchronous ones, which leave
// the calling thread's event loop running). Either wait is bounded: a secret service that
// never answers (a hung daemon, an unlock prompt nobody sees) counts as no secret service.
struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// Milliseconds, so 10 seconds by default. It bounds a caller's wait and, separately, each D-Bus
// question on the keychain thread.
std::atomic<int> waitLimitMs{10'000};
// Jobs given up on that have not answered yet; while there are any, the service is taken to be
// hung and new jobs are not started, so that only the first caller waits.
std::atomic<int> unansweredJobs{0};

JobResult unavailable(const QString &why) { return {QKeychain::NoBackendAvailable, why, {}}; }

// One request's outcome, shared by the caller and the queued job, so it outlives whichever of them
// ends first. The semaphore serves blocking callers and the promise awaiting ones; settle fills
// both. The mutex guards the flags and the result.
struct JobState {
    QMutex mutex;
    bool settled = false;
    bool abandoned = false;
    JobResult result;
    QSemaphore done;
    QPromise<JobResult> promise;
};

void settle(JobState &state, const JobResult &result)
{
    // The real answer and the time-out can arrive from different threads; the first one wins and
    // later ones are dropped. That also keeps the promise from being finished twice and the
    // semaphore from being released twice.
    QMutexLocker lock(&state.mutex);
    if (state.settled)
        return;
    state.settled = true;
    state.result = result;
    state.promise.addResult(result);
    state.promise.finish();
    state.done.release();
}

void deliver(JobState &state, const JobResult &result)
{
    {
        QMutexLocker lock(&state.mutex);
        // A late answer to an abandoned job takes back its count, and once the count is zero new
        // jobs are started again. Clearing the flag keeps one job from being subtracted twice.
        if (state.abandoned) {
            state.abandoned = false;
            --unansweredJobs;
        }
    }
    // settle locks the same non-recursive mutex, so the block above has to release it first.
    settle(state, result);
}

// Answers kept back while a test holds them, so that it acts before the store has answered,
// however quickly the secret service replies.
struct HeldAnswers {
    QMutex mutex;
    bool holding = false;
    QList<std::pair<std::shared_ptr<JobState>, JobResult>> answers;
};

HeldAnswers &heldAnswers()
{
    static HeldAnswers shared;
    return shared;
}

void finish(const std::shared_ptr<JobState> &state, const JobResult &result)
{
    HeldAnswers &held = heldAnswers();
    {
        QMutexLocker lock(&held.mutex);
        // While answers are held, the waiting caller's time limit still runs, and a held job can
        // be given up on.
        if (held.holding) {
            held.answers.append({state, result});
            return;
        }
    }
    deliver(*state, result);
}

void giveUp(JobState &state)
{
    {
        QMutexLocker lock(&state.mutex);
        // An answer that came just before the limit stands, and the job is not counted as
        // unanswered.
        if (state.settled)
            return;
        // Flag and count change under one lock, so a deliver that runs between here and settle
        // already sees the job as abandoned and restores the count.
        state.abandoned = true;
        ++unansweredJobs;
    }
    settle(state, unavailable(QStringLiteral("The secret service did not answer in time")));
}

// How long the exit waits for the keychain's thread.
constexpr int endWaitMs = 2000;

QObject *keychainThreadContext()
{
    // The static initializer runs once, even with several first callers. All jobs share this
    // thread and its event queue, which is what makes them start in order.
    static QObject *context = [] {
        auto *thread = new QThread; // lives for the process
        thread->setObjectName(QStringLiteral("Keychain"));
        thread->start();
        auto *object = new QObject;
        object->moveToThread(thread);
        // It ends with the application object, after the other post routines: one held inside a
        // D-Bus call (a bus or secret service that does not answer) would go on, once answered,
        // through the D-Bus connections the exit destroys; the process ends at once rather.
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] {
                qAddPostRoutine([] {
                    QThread *keychain = keychainThreadContext()->thread();
                    keychain->quit();
                    // quit takes effect only once control is back in the event loop, so a blocking
                    // call holds the thread up; after 2000 ms the process is ended.
                    if (!keychain->wait(QDeadlineTimer(endWaitMs)))
                        ProcessEnd::now("the keychain's thread is still inside a call");
                });
            });
        }
        return object;
    }();
    return context;
}

// One D-Bus question, bounded like the rest.
QDBusMessage askBus(const QDBusConnection &bus, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, waitLimitMs.load());
}

// Without a reachable secret service the library only reports a generic failure; tell it apart
// so that callers can keep the session in memory instead of failing the sign-in.
bool secretServiceReachable()
{
#if defined(Q_OS_LINUX)
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    // The service counts as reachable when it already runs or, asked next, when the bus can start
    // it on demand. A failed reply to either question counts as no for that question.
    const QDBusMessage owner = askBus(bus, QStringLiteral("NameHasOwner"), {name});
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool())
        return true;
    const QDBusMessage activatable = askBus(bus, QStringLiteral("ListActivatableNames"), {});
    return activatable.type() == QDBusMessage::ReplyMessage &&
           activatable.arguments().value(0).toStringList().contains(name);
#else
    return true;
#endif
}

std::shared_ptr<JobState> startJob(std::function<QKeychain::Job *()> makeJob)
{
    auto state = std::make_shared<JobState>();
    // Started before any thread can finish it; a state that is settled at once below needs this
    // too.
    state->promise.start();
    // The state comes back already settled, so both kinds of waiting end at once.
    if (unansweredJobs.load() > 0) {
        settle(*state, unavailable(QStringLiteral("The secret service has not answered an earlier request")));
        return state;
    }
    QMetaObject::invokeMethod(
        keychainThreadContext(),
        [makeJob = std::move(makeJob), state] {
            // This check may block on D-Bus, so it is made here rather than on the caller's
            // thread.
            if (!secretServiceReachable()) {
                finish(state, unavailable(QStringLiteral("No secret service is reachable")));
                return;
            }
            // The job is created on this thread, so it belongs to this thread's event loop and its
            // finished signal is handled here.
            QKeychain::Job *job = makeJob();
            job->setAutoDelete(true);
            // With the fallback off, QtKeychain reports an error instead of writing the secret to
            // plain-text storage.
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [state](QKeychain::Job *finished) {
                JobResult result{finished->error(), finished->errorString(), {}};
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    result.data = read->binaryData();
                finish(state, result);
            });
            job->start();
        },
        Qt::QueuedConnection);
    return state;
}

// Blocks the calling thread until the answer, at most the wait limit.
JobResult runJob(std::function<QKeychain::Job *()> makeJob)
{
    const auto state = startJob(std::move(makeJob));
    // The limit also covers time spent in the queue behind earlier jobs.
    if (!state->done.tryAcquire(1, waitLimitMs.load()))
        giveUp(*state);
    // giveUp may have lost to a real answer, so the result is read from the state and not assumed
    // to be a time-out.
    QMutexLocker lock(&state->mutex);
    return state->result;
}

// Awaits the answer, at most the wait limit, while the calling thread goes on with other work.
QCoro::Task<JobResult> awaitState(std::shared_ptr<JobState> state)
{
    // The timer is tied to this object, which is destroyed when the coroutine ends, so an answered
    // request leaves no timer to fire. The timer needs a running event loop on the calling thread.
    QObject context;
    QTimer::singleShot(waitLimitMs.load(), &context, [state] { giveUp(*state); });
    QFuture<JobResult> answer = state->promise.future();
    co_return co_await answer;
}

QCoro::Task<JobResult> awaitJob(std::function<QKeychain::Job *()> makeJob)
{
    return awaitState(startJob(std::move(makeJob)));
}

// Reads started before anyone asked, each kept for the first awaited load of its item.
struct Prefetches {
    QMutex mutex;
    QHash<std::pair<QString, QString>, std::shared_ptr<JobState>> byItem;
};

Prefetches &prefetches()
{
    static Prefetches shared;
    return shared;
}

std::shared_ptr<JobState> takePrefetch(const QString &service, const QString &account)
{
    Prefetches &all = prefetches();
    QMutexLocker lock(&all.mutex);
    // Taking removes the entry, so a read is used at most once; null means none was started.
    return all.byItem.take({service, account});
}

bool meansUnavailable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}
} // namespace

QString SecureStorageConfiguration::keychainService(const std::optional<QString> &bundleIdentifier,
                                                    const std::optional<QString> &environmentOverride, bool production)
{
    const QString prefix = applicationIdentifier + keychainInfix;
    const QString installed = prefix + installedName + versionSuffix;
    if (environmentOverride) {
        const QString trimmed = trimmedUnicode(*environmentOverride);
        // An override must have the prefix and something after it:
        // "app.nimbrel.client.keychain.qa" is accepted, the bare prefix is not. Outside production
        // the installed name is refused, so such a build cannot be pointed at the installed
        // application's items.
        if (trimmed.startsWith(prefix) && trimmed.size() > prefix.size() && (production || trimmed != installed))
            return trimmed;
    }
    const bool ownIdentifier = bundleIdentifier && *bundleIdentifier == applicationIdentifier;
    // Both conditions are needed for the installed name; a production build with another or no
    // identifier gets the development one.
    return ownIdentifier && production ? installed : prefix + developmentName + versionSuffix;
}

QString SecureStorageConfiguration::keychainService()
{
    const QVariantMap info = BundleInfo::infoDictionary();
    const std::optional<QString> bundleIdentifier = BundleInfo::stringValue(info, BundleInfo::identifierKey);
    const QString configured =
        ClientConfiguration::configuredValue(overrideKey, QString(), ClientConfiguration::processEnvironment(overrideKey), info);
    return keychainService(bundleIdentifier, configured.isEmpty() ? std::nullopt : std::optional<QString>(configured),
                           BundleInfo::isProduction(info));
}

// Status 5 with the message "denied" reads "Keychain error 5：denied"; without a message the text
// ends at the number.
SecureTokenStoreError::SecureTokenStoreError(int status, QString systemMessage, bool unavailable)
    : AppError(systemMessage.isEmpty() ? QString(errorPrefix + QString::number(status))
                                       : QString(errorPrefix + QString::number(status) + QStringLiteral("：") + systemMessage)),
      m_status(status), m_unavailable(unavailable)
{
}

namespace {
// The job factories capture copies, because they run later on the keychain thread, when the
// caller's arguments may be gone.
std::function<QKeychain::Job *()> writeJob(const QByteArray &data, const QString &service, const QString &account)
{
    // The secret service replaces an item with the same attributes, so one write covers both
    // the first save and every later one.
    return [service, account, data]() -> QKeychain::Job * {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    };
}

std::function<QKeychain::Job *()> readJob(const QString &service, const QString &account)
{
    return [service, account]() -> QKeychain::Job * {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    };
}

std::function<QKeychain::Job *()> deleteJob(const QString &service, const QString &account)
{
    return [service, account]() -> QKeychain::Job * {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    };
}

void throwIfFailed(const JobResult &result)
{
    if (result.error != QKeychain::NoError)
        throw SecureTokenStoreError(int(result.error), result.errorString, meansUnavailable(result.error));
}

std::optional<QByteArray> dataOf(const JobResult &result)
{
    // An error of any kind, time-outs included, reads as absent. The stores therefore never delete
    // an item because the service could not be reached.
    if (result.error != QKeychain::NoError)
        return std::nullopt;
    return result.data;
}

// The token as stored, or absent; an item that could never be sent as a header value is
// deleted, so that it is not read (and sent) again at every start.
std::optional<QString> usableToken(const std::optional<QByteArray> &bytes, bool &unusable)
{
    unusable = false;
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > ClientRequestMetadata::maxStoredValueBytes) {
        unusable = true;
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end an error instead of input to be continued.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt; // left alone: a later version may read it
    if (!ClientRequestMetadata::isUsableStoredValue(text)) {
        unusable = true;
        return std::nullopt;
    }
    return text;
}
} // namespace

void SecureGenericPasswordStore::save(const QByteArray &data, const QString &service, const QString &account)
{
    takePrefetch(service, account); // a read started before this write would answer the old value
    throwIfFailed(runJob(writeJob(data, service, account)));
}

// A prefetched read is not used here; it stays for loadAsync.
std::optional<QByteArray> SecureGenericPasswordStore::load(const QString &service, const QString &account)
{
    return dataOf(runJob(readJob(service, account)));
}

void SecureGenericPasswordStore::remove(const QString &service, const QString &account)
{
    takePrefetch(service, account);
    // The result is dropped: an item that was not there and a failed deletion look the same to the
    // caller.
    runJob(deleteJob(service, account));
}

QCoro::Task<void> SecureGenericPasswordStore::saveAsync(QByteArray data, QString service, QString account)
{
    takePrefetch(service, account);
    // The write is queued before this coroutine first suspends, so a job requested afterwards
    // comes behind it.
    auto writing = awaitJob(writeJob(data, service, account));
    throwIfFailed(co_await std::move(writing));
}

QCoro::Task<std::optional<QByteArray>> SecureGenericPasswordStore::loadAsync(QString service, QString account)
{
    std::shared_ptr<JobState> started = takePrefetch(service, account);
    // For a read started earlier the time limit counts from here, not from its start.
    auto reading = started ? awaitState(std::move(started)) : awaitJob(readJob(service, account));
    co_return dataOf(co_await std::move(reading));
}

void SecureGenericPasswordStore::prefetch(const QString &service, const QString &account)
{
    std::shared_ptr<JobState> state = startJob(readJob(service, account));
    Prefetches &all = prefetches();
    QMutexLocker lock(&all.mutex);
    // A second prefetch of the same item replaces the first, whose answer then goes to nobody.
    all.byItem.insert({service, account}, std::move(state));
}

void SecureGenericPasswordStore::removeInBackground(const QString &service, const QString &account)
{
    takePrefetch(service, account);
    startJob(deleteJob(service, account)); // jobs run in order, so a later save comes after it
}

void SecureGenericPasswordStore::setWaitLimitForTesting(int milliseconds) { waitLimitMs = milliseconds; }

void SecureGenericPasswordStore::holdAnswersForTesting(bool hold)
{
    HeldAnswers &held = heldAnswers();
    QList<std::pair<std::shared_ptr<JobState>, JobResult>> released;
    {
        QMutexLocker lock(&held.mutex);
        held.holding = hold;
        if (!hold)
            released.swap(held.answers);
    }
    // Delivered after the lock is released, because an answer can wake code that starts new work
    // and comes back to these held answers.
    for (const auto &[state, result] : released)
        deliver(*state, result);
}

// The defaults for stores without asynchronous calls of their own: they do the blocking work
// before the task completes.
QCoro::Task<std::optional<QString>> SecureTokenStoring::loadAsync() { co_return load(); }

QCoro::Task<void> SecureTokenStoring::saveAsync(QString token)
{
    save(token);
    co_return;
}

void SecureTokenStoring::clearInBackground() { clear(); }

SecureTokenStore::SecureTokenStore() : SecureTokenStore(SecureStorageConfiguration::keychainService(), defaultAccount) {}

SecureTokenStore::SecureTokenStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

void SecureTokenStore::save(const QString &token)
{
    SecureGenericPasswordStore::save(token.toUtf8(), m_service, m_account);
}

std::optional<QString> SecureTokenStore::load()
{
    bool unusable = false;
    std::optional<QString> token = usableToken(SecureGenericPasswordStore::load(m_service, m_account), unusable);
    // The flag is set only for bytes that were read and rejected, so a failed read leaves the item
    // in place.
    if (unusable)
        clear();
    return token;
}

void SecureTokenStore::clear() { SecureGenericPasswordStore::remove(m_service, m_account); }

void SecureTokenStore::prefetch() { SecureGenericPasswordStore::prefetch(m_service, m_account); }

QCoro::Task<std::optional<QString>> SecureTokenStore::loadAsync()
{
    auto reading = SecureGenericPasswordStore::loadAsync(m_service, m_account);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    bool unusable = false;
    std::optional<QString> token = usableToken(bytes, unusable);
    if (unusable)
        clearInBackground();
    co_return token;
}

QCoro::Task<void> SecureTokenStore::saveAsync(QString token)
{
    auto writing = SecureGenericPasswordStore::saveAsync(token.toUtf8(), m_service, m_account);
    co_await std::move(writing);
}

void SecureTokenStore::clearInBackground() { SecureGenericPasswordStore::removeInBackground(m_service, m_account); }

QByteArray SavedLoginCredentials::toJsonBytes() const
{
    // Compact output with the keys sorted, for example {"password":"b","username":"a"}.
    const QJsonObject object{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SavedLoginCredentials SavedLoginCredentials::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("SavedLoginCredentials"));
    const QJsonObject object = document.object();
    const QJsonValue username = object.value(QStringLiteral("username"));
    SavedLoginCredentials credentials;
    // "phone" is read only when "username" is missing or null; an empty "username" is still the
    // key that is read.
    credentials.username = JsonReaders::requiredString(
        object, (username.isUndefined() || username.isNull()) ? QStringLiteral("phone") : QStringLiteral("username"));
    credentials.password = JsonReaders::requiredString(object, QStringLiteral("password"));
    return credentials;
}

SecureLoginCredentialStore::SecureLoginCredentialStore()
    : SecureLoginCredentialStore(SecureStorageConfiguration::keychainService(), defaultAccount)
{
}

SecureLoginCredentialStore::SecureLoginCredentialStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

void SecureLoginCredentialStore::save(const SavedLoginCredentials &credentials)
{
    SecureGenericPasswordStore::save(credentials.toJsonBytes(), m_service, m_account);
}

namespace {
// Complete credentials, or absent; `damaged` when the item should go.
std::optional<SavedLoginCredentials> usableCredentials(const std::optional<QByteArray> &bytes, bool &damaged)
{
    damaged = false;
    // No bytes means nothing to delete, so damaged stays false.
    if (!bytes)
        return std::nullopt;
    try {
        SavedLoginCredentials credentials = SavedLoginCredentials::fromJsonBytes(*bytes);
        // An empty user name or password falls through to the damaged case, like JSON that does
        // not parse. Exceptions other than JsonDecodeError reach the caller.
        if (!credentials.username.isEmpty() && !credentials.password.isEmpty())
            return credentials;
    } catch (const JsonDecodeError &) {
    }
    damaged = true;
    return std::nullopt;
}
} // namespace

std::optional<SavedLoginCredentials> SecureLoginCredentialStore::load()
{
    bool damaged = false;
    auto credentials = usableCredentials(SecureGenericPasswordStore::load(m_service, m_account), damaged);
    if (damaged)
        clear();
    return credentials;
}

void SecureLoginCredentialStore::clear() { SecureGenericPasswordStore::remove(m_service, m_account); }

QCoro::Task<void> SecureLoginCredentialStore::saveAsync(SavedLoginCredentials credentials)
{
    auto writing = SecureGenericPasswordStore::saveAsync(credentials.toJsonBytes(), m_service, m_account);
    co_await std::move(writing);
}

QCoro::Task<std::optional<SavedLoginCredentials>> SecureLoginCredentialStore::loadAsync()
{
    auto reading = SecureGenericPasswordStore::loadAsync(m_service, m_account);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    bool damaged = false;
    auto credentials = usableCredentials(bytes, damaged);
    // Here the removal is only queued; a save made afterwards lands behind it, so it is not
    // undone.
    if (damaged)
        clearInBackground();
    co_return credentials;
}

void SecureLoginCredentialStore::clearInBackground()
{
    SecureGenericPasswordStore::removeInBackground(m_service, m_account);
}
