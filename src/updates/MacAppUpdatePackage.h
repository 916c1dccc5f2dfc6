#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// Is a downloaded package signed by the publisher? Answers false for every failure, never throws.
class MacAppUpdatePackageTrustValidating {
public:
    virtual ~MacAppUpdatePackageTrustValidating() = default;
    // `sha256Digest` is the package's 32-byte digest, computed once by the caller.
    virtual QCoro::Task<bool> validate(QString packagePath, QByteArray sha256Digest) = 0;
};

// The publisher check: a detached Ed25519 signature, kept beside the package as "<package>.sig",
// over the domain text followed by the package's SHA-256 digest.
class Ed25519MacAppUpdatePackageTrustValidator : public MacAppUpdatePackageTrustValidating {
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

namespace MacAppUpdatePackage {
// Streams the file through SHA-256 in 1 MiB chunks; the raw 32 bytes. Throws std::runtime_error
// when the file cannot be opened or read.
QByteArray sha256Digest(const QString &path);
// The same as 64 lowercase hexadecimal digits.
QString sha256(const QString &path);
}
