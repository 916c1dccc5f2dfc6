#include "AppUpdateTransport.h"
#include "platform/PrivateFiles.h"

#include "AppUpdateError.h"
#include "api/ClientConfiguration.h"
#include "core/AppError.h"
#include "core/URLError.h"
#include "platform/BundleInfo.h"
#include "platform/OwnerProcess.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString partialPrefix = QStringLiteral("download-");
const QString partialSuffix = QStringLiteral(".part");
const QString partialSignatureSuffix = QStringLiteral(".part.sig");
const QString testAuthorityKey = QStringLiteral("NIMBREL_TEST_CA_FILE");
constexpr qint64 readBufferBytes = 1024 * 1024;
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Receives one GET answer, handing the body to `sink` as it arrives. `sink` answers false to stop
// the transfer (too much arrived). Returns the HTTP status, 0 for a non-HTTP answer.
QCoro::Task<int> receive(QNetworkAccessManager &manager, const QSslConfiguration &ssl, QUrl url, int timeoutMs,
                         std::function<bool(const QByteArray &)> sink, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(ssl);
    QNetworkReply *reply = manager.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    reply->setReadBufferSize(readBufferBytes);
    bool stopped = false;
    auto cancelled = std::make_shared<bool>(false);
    const auto take = [reply, &sink, &stopped] {
        while (!stopped && reply->bytesAvailable() > 0) {
            if (!sink(reply->read(readBufferBytes))) {
                stopped = true;
                // The abort finishes the reply at once, which resumes the waiting coroutine and
                // may end it: nothing of its frame is read after this.
                reply->abort();
                return;
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QPointer<QNetworkReply> guard(reply);
    const auto registration = cancellation.onCancel([guard, cancelled] {
        QMetaObject::invokeMethod(
            guard, [guard, cancelled] {
                *cancelled = true;
                if (guard)
                    guard->abort();
            },
            Qt::QueuedConnection);
    });
    co_await reply;
    if (*cancelled || cancellation.isCancelled())
        throw CancellationError();
    take();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (stopped)
        co_return status.toInt();
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::NoError)
            co_return 0;
        // Qt reports its own transfer time-out as a cancellation; only the token cancels here.
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
            throw URLError(URLError::Code::timedOut, QStringLiteral("The request timed out."));
        if (reply->error() == QNetworkReply::ConnectionRefusedError)
            throw URLError(URLError::Code::cannotConnectToHost, reply->errorString());
        if (reply->error() == QNetworkReply::HostNotFoundError)
            throw URLError(URLError::Code::cannotFindHost, reply->errorString());
        throw URLError(URLError::Code::other, reply->errorString());
    }
    // A status arrived; a connection that broke inside the body is still a failed transfer.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        throw URLError(URLError::Code::other, reply->errorString());
    co_return status.toInt();
}
} // namespace

NetworkMacAppUpdateTransport::NetworkMacAppUpdateTransport(QSslConfiguration sslConfiguration)
    : m_ssl(std::move(sslConfiguration)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkMacAppUpdateTransport::~NetworkMacAppUpdateTransport() = default;

QSslConfiguration NetworkMacAppUpdateTransport::standardSslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (BundleInfo::isProduction())
        return configuration;
    const QString file = ClientConfiguration::configuredValue(
        testAuthorityKey, QString(), ClientConfiguration::processEnvironment(testAuthorityKey), BundleInfo::infoDictionary());
    if (!file.isEmpty())
        configuration.addCaCertificates(QSslCertificate::fromPath(file, QSsl::Pem));
    return configuration;
}

QCoro::Task<AppUpdateDataResponse> NetworkMacAppUpdateTransport::fetch(QUrl url, CancellationToken cancellation)
{
    AppUpdateDataResponse response;
    bool tooLarge = false;
    auto task = receive(
        *m_manager, m_ssl, url, feedTimeoutMs,
        [&response, &tooLarge](const QByteArray &chunk) {
            // The time-out only counts idle time: a server that never stops talking is cut here.
            if (chunk.size() > maximumFeedBytes - response.data.size()) {
                tooLarge = true;
                return false;
            }
            response.data += chunk;
            return true;
        },
        cancellation);
    response.statusCode = co_await std::move(task);
    if (tooLarge)
        throw AppUpdateError(AppUpdateError::Code::invalidResponse);
    co_return response;
}

QCoro::Task<AppUpdateDownloadResponse> NetworkMacAppUpdateTransport::download(QUrl url, QString directory,
                                                                                 std::optional<qint64> maximumBytes,
                                                                                 CancellationToken cancellation)
{
    if (!PrivateFiles::makeFolder(directory))
        throw URLError(URLError::Code::other, QStringLiteral("cannot create the download folder"));
    const QString partial = QDir(directory).filePath(newPartialName());
    const QString signature = partial + u".sig"_qs;
    try {
        // The signature first: it is small, and a package without one is refused anyway.
        QByteArray signatureBytes;
        bool signatureTooLarge = false;
        const QUrl signatureURL(url.toString(QUrl::FullyEncoded) + u".sig"_qs, QUrl::StrictMode);
        auto signatureTask = receive(
            *m_manager, m_ssl, signatureURL, downloadTimeoutMs,
            [&](const QByteArray &chunk) {
                signatureBytes += chunk;
                signatureTooLarge = signatureBytes.size() > maximumSignatureBytes;
                return !signatureTooLarge;
            },
            cancellation);
        const int signatureStatus = co_await std::move(signatureTask);
        if (signatureStatus >= 200 && signatureStatus <= 299 && !signatureTooLarge) {
            QFile file(signature);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFile) || file.write(signatureBytes) != signatureBytes.size())
                throw URLError(URLError::Code::other, QStringLiteral("cannot write the signature"));
        }

        auto file = std::make_shared<QFile>(partial);
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFile))
            throw URLError(URLError::Code::other, QStringLiteral("cannot write the package"));
        qint64 written = 0;
        bool writeFailed = false;
        auto packageTask = receive(
            *m_manager, m_ssl, url, downloadTimeoutMs,
            [&, file](const QByteArray &chunk) {
                // One byte past the expected size is enough for the size test to refuse it.
                QByteArray part = chunk;
                if (maximumBytes && written + part.size() > *maximumBytes + 1)
                    part.truncate(*maximumBytes + 1 - written);
                if (file->write(part) != part.size()) {
                    writeFailed = true;
                    return false;
                }
                written += part.size();
                return !maximumBytes || written <= *maximumBytes;
            },
            cancellation);
        AppUpdateDownloadResponse response;
        response.statusCode = co_await std::move(packageTask);
        file->close();
        if (writeFailed)
            throw URLError(URLError::Code::other, QStringLiteral("cannot write the package"));
        response.temporaryPath = partial;
        co_return response;
    } catch (...) {
        QFile::remove(partial);
        QFile::remove(signature);
        throw;
    }
}

QString AppUpdateTransport::newPartialName()
{
    // Named after this launch: a later start tells what a quit left from a download running now.
    return partialPrefix + OwnerProcess::ownedStampedName() + partialSuffix;
}

int AppUpdateTransport::removeEndedPartials(const QString &directory)
{
    if (directory.isEmpty())
        return 0;
    int removed = 0;
    const QDir folder(directory);
    const auto names = folder.entryList({partialPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        QString stem = name.mid(partialPrefix.size());
        if (stem.endsWith(partialSignatureSuffix))
            stem.chop(partialSignatureSuffix.size());
        else if (stem.endsWith(partialSuffix))
            stem.chop(partialSuffix.size());
        else
            continue;
        const OwnerProcess::StampedOwner owner = OwnerProcess::ownerOf(stem);
        if (owner != OwnerProcess::StampedOwner::ended && owner != OwnerProcess::StampedOwner::bare)
            continue;
        // unlink never follows a link; lstat keeps it to plain files.
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}
