#pragma once

#include "core/CancellationToken.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;

struct AppUpdateDataResponse {
    QByteArray data;
    int statusCode = 0; // 0 when the answer was not HTTP
};

struct AppUpdateDownloadResponse {
    // The partial file the body went to; the caller owns it (and its ".sig" beside it) from now on.
    QString temporaryPath;
    int statusCode = 0;
};

// How the updater reaches the feed's server. Network failures throw URLError, a cancellation
// CancellationError; an HTTP status, whatever it is, is an answer.
class AppUpdateTransport {
public:
    virtual ~AppUpdateTransport() = default;
    // A new partial download's name, "download-<stamped name>.part" (its signature adds ".sig"):
    // it says which launch writes it.
    static QString newPartialName();
    // Removes the partial downloads in `directory` whose launch is gone (a quit or a crash in
    // the middle of a download leaves them), and those of builds that named none; files only,
    // links never followed. A download another running launch writes stays. Returns how many.
    static int removeEndedPartials(const QString &directory);
    virtual QCoro::Task<AppUpdateDataResponse> fetch(QUrl url, CancellationToken cancellation) = 0;
    // Streams the package into a new partial file in `directory` and fetches its detached
    // signature (the package's address + ".sig") into the partial file's name + ".sig". Stops
    // once more than `maximumBytes` arrived. On a throw nothing of it is left on disk.
    virtual QCoro::Task<AppUpdateDownloadResponse> download(QUrl url, QString directory,
                                                               std::optional<qint64> maximumBytes,
                                                               CancellationToken cancellation) = 0;
};

class NetworkMacAppUpdateTransport : public AppUpdateTransport {
public:
    static constexpr int feedTimeoutMs = 20'000;
    static constexpr int downloadTimeoutMs = 300'000;
    // A signature file is 64 bytes; anything much larger is not one.
    static constexpr qsizetype maximumSignatureBytes = 1024;
    // A releases document is a few kilobytes; a longer answer is refused (invalidResponse).
    static constexpr qsizetype maximumFeedBytes = 1024 * 1024;

    explicit NetworkMacAppUpdateTransport(QSslConfiguration sslConfiguration = standardSslConfiguration());
    ~NetworkMacAppUpdateTransport() override;

    // The system's authorities, plus the test authority that development builds may name in
    // NIMBREL_TEST_CA_FILE.
    static QSslConfiguration standardSslConfiguration();

    QCoro::Task<AppUpdateDataResponse> fetch(QUrl url, CancellationToken cancellation) override;
    QCoro::Task<AppUpdateDownloadResponse> download(QUrl url, QString directory, std::optional<qint64> maximumBytes,
                                                       CancellationToken cancellation) override;

private:
    QSslConfiguration m_ssl;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
