#pragma once

#include "HttpTestServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

// The local double of the update feed's server: HTTPS on 127.0.0.1 with the test authority. It
// serves the releases document at /linux/<arch>/releases.json, each package beside it and the
// package's detached Ed25519 signature at the package's address + ".sig", signed over
// "nimbrel-update-v1" and the package's SHA-256 digest with this build's own publisher key.
class FakeUpdateFeed : public QObject {
    Q_OBJECT
public:
    // What the server does wrong, if anything.
    enum class Case {
        newer,            // an older and a newer release, both signed correctly
        older,            // only a release older than the running one
        tampered,         // the package differs from the one signed; feed size and digest match it
        wrongSize,        // the feed's size is one byte more than the package
        wrongDigest,      // the feed's digest is of other bytes
        foreignSignature, // signed with a key nobody trusts
        missingSignature, // the ".sig" answers 404
        notModified,      // the feed answers 304
        serverError,      // the feed answers 500
        redirect,         // the feed answers 302 to a copy of itself
        slowDownload,     // the package is answered only after a long pause
        oversized,        // the package goes on past the feed's size
        mislabelled,      // the newer entry serves the older release's package, correctly signed
        oversizedFeed,    // the feed document trails megabytes of white space
    };
    // How the feed document is laid out.
    enum class Shape { array, releasesObject, singleObject };

    explicit FakeUpdateFeed(QObject *parent = nullptr);
    ~FakeUpdateFeed() override;

    bool listen(quint16 port = 0);
    QUrl feedURL() const;
    static QString authorityFile();
    static QString architecture();

    void setCase(Case value) { m_case = value; }
    void setShape(Shape value) { m_shape = value; }
    // The newer release: its version, build, notes and package bytes.
    void setNewerRelease(const QString &version, const QString &build, const QString &notes, const QByteArray &package);
    // The older release offered beside it (and alone in the `older` case).
    void setOlderRelease(const QString &version, const QString &build);
    void setSlowDownloadDelayMs(int milliseconds) { m_slowDelayMs = milliseconds; }

    const QByteArray &newerPackage() const { return m_newerPackage; }
    QString newerVersion() const { return m_newerVersion; }
    QString newerBuild() const { return m_newerBuild; }
    QString newerPackageName() const;
    // GETs of package files (not their signatures), counted since the start.
    int packageDownloads() const { return m_packageDownloads; }
    int feedFetches() const { return m_feedFetches; }
    const QList<HttpRecordedRequest> &requests() const { return m_server.requests(); }

    // Package bytes that look like nothing in particular, the same for the same seed.
    static QByteArray samplePackage(qsizetype size, quint32 seed = 1);
    // A Debian package (ar archive, uncompressed control and data) declaring "<version>-<build>",
    // whose one data file holds `payloadSize` sample bytes.
    static QByteArray debianPackage(const QString &version, const QString &build, qsizetype payloadSize = 4096,
                                    quint32 seed = 1);
    // The first bytes an oversized feed answer holds: beyond any feed's cap.
    static constexpr qsizetype oversizedFeedBytes = 4 * 1024 * 1024;
    static QByteArray sha256(const QByteArray &data);
    // The signature this build's publisher makes over the package with these bytes.
    static QByteArray publisherSignature(const QByteArray &package);
    // The same from the package's 32-byte digest.
    static QByteArray publisherSignatureOfDigest(const QByteArray &digest);

Q_SIGNALS:
    // A package file (not its signature) was asked for, before it is answered.
    void packageRequested();

private:
    HttpResponse answer(const HttpRecordedRequest &request);
    QByteArray feedDocument() const;
    QString folder() const;

    HttpTestServer m_server;
    Case m_case = Case::newer;
    Shape m_shape = Shape::releasesObject;
    QString m_newerVersion = QStringLiteral("2.4.0");
    QString m_newerBuild = QStringLiteral("118");
    QString m_newerNotes = QStringLiteral("修复了打印队列在断线后不再继续的问题");
    QByteArray m_newerPackage;
    QString m_olderVersion = QStringLiteral("0.9.0");
    QString m_olderBuild = QStringLiteral("1");
    QByteArray m_olderPackage;
    int m_slowDelayMs = 60'000;
    int m_packageDownloads = 0;
    int m_feedFetches = 0;
};
