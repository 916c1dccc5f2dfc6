#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Is a downloaded package signed by the publisher? Answers false for every failure, never throws.
class AppUpdatePackageTrustValidating {
public:
    virtual ~AppUpdatePackageTrustValidating() = default;
    // `sha256Digest` is the package's 32-byte digest, computed once by the caller.
    virtual QCoro::Task<bool> validate(QString packagePath, QByteArray sha256Digest) = 0;
};

// The publisher check: a detached Ed25519 signature, kept beside the package as "<package>.sig",
// over the domain text followed by the package's SHA-256 digest.
class Ed25519MacAppUpdatePackageTrustValidator : public AppUpdatePackageTrustValidating {
public:
    // `publicKey` holds the 32 raw bytes of the publisher's key.
    explicit Ed25519MacAppUpdatePackageTrustValidator(QByteArray publicKey) : m_publicKey(std::move(publicKey)) {}
    // The key this build trusts (a build setting).
    static QByteArray builtInPublicKey();
    QCoro::Task<bool> validate(QString packagePath, QByteArray sha256Digest) override;

    static constexpr qsizetype signatureBytes = 64;
    static QByteArray signedMessage(const QByteArray &sha256Digest);
    static QString signaturePath(const QString &packagePath) { return packagePath + QStringLiteral(".sig"); }
    static bool verify(const QByteArray &publicKey, const QByteArray &signature, const QByteArray &sha256Digest);

private:
    QByteArray m_publicKey;
};

namespace AppUpdatePackage {
// What one pass over a package's bytes found. The bytes are read once, through one descriptor;
// everything below is about those bytes, and a copy made on the way holds exactly them.
struct Inspection {
    qint64 size = 0;
    QByteArray digest; // SHA-256, 32 bytes
    // The first bytes (up to headBytes): where a Debian package keeps its control data.
    QByteArray head;
};
constexpr qint64 headBytes = 1024 * 1024;
// Reads the regular file at `path` (a symbolic link is refused) once. With `expectedSize` a file
// of another size is refused before its bytes are read (std::length_error). With `copyPath` the
// bytes are written on the way to a new private file there (never an existing one). Throws
// std::runtime_error when the file cannot be opened, read or copied; nothing is left at
// `copyPath` then.
Inspection inspect(const QString &path, std::optional<qint64> expectedSize = std::nullopt,
                   const QString &copyPath = QString());

// The version a Debian package declares for itself ("<version>-<build>" in its control data).
struct DeclaredVersion {
    QString version;
    QString build;
    bool operator==(const DeclaredVersion &) const = default;
};
// From the package's first bytes (an ar archive with control.tar, control.tar.gz or
// control.tar.xz); none when they hold no readable control data.
std::optional<DeclaredVersion> declaredVersion(const QByteArray &head);

// Streams the file through SHA-256 in 1 MiB chunks; the raw 32 bytes. Throws std::runtime_error
// when the file cannot be opened or read.
QByteArray sha256Digest(const QString &path);
// The same as 64 lowercase hexadecimal digits.
QString sha256(const QString &path);
}
