#include "MacAppUpdatePackage.h"

#include "MacAppUpdateBuildSettings.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <openssl/evp.h>
#include <memory>
#include <stdexcept>

namespace {
// Keeps a signature over a package from being taken as a signature over anything else.
constexpr char signatureDomain[] = "nimbrel-update-v1";
constexpr qint64 chunkBytes = 1024 * 1024;

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
} // namespace

QByteArray Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey()
{
    return QByteArray::fromHex(QByteArray(nimbrel::updates::publisherPublicKeyHex));
}

QByteArray Ed25519MacAppUpdatePackageTrustValidator::signedMessage(const QByteArray &sha256Digest)
{
    return QByteArray(signatureDomain) + sha256Digest;
}

bool Ed25519MacAppUpdatePackageTrustValidator::verify(const QByteArray &publicKey, const QByteArray &signature,
                                                     const QByteArray &sha256Digest)
{
    if (publicKey.size() != 32 || signature.size() != signatureBytes || sha256Digest.size() != 32)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    const QByteArray message = signedMessage(sha256Digest);
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            signature.size(), reinterpret_cast<const unsigned char *>(message.constData()),
                            message.size()) == 1;
}

QCoro::Task<bool> Ed25519MacAppUpdatePackageTrustValidator::validate(QString packagePath, QByteArray sha256Digest)
{
    const QByteArray publicKey = m_publicKey;
    auto check = QtConcurrent::run([publicKey, packagePath, sha256Digest]() -> bool {
        QFile file(signaturePath(packagePath));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Read one byte more than a signature holds, so a longer file is refused without reading it all.
        const QByteArray signature = file.read(signatureBytes + 1);
        return verify(publicKey, signature, sha256Digest);
    });
    const bool trusted = co_await check;
    co_return trusted;
}

QByteArray MacAppUpdatePackage::sha256Digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the package: " + file.errorString().toStdString());
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunkBytes);
        if (read < 0)
            throw std::runtime_error("cannot read the package: " + file.errorString().toStdString());
        if (read == 0)
            break;
        EVP_DigestUpdate(context.get(), chunk.constData(), static_cast<size_t>(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
}

QString MacAppUpdatePackage::sha256(const QString &path) { return QString::fromLatin1(sha256Digest(path).toHex()); }
