/*
 * Serves a Linux update feed with an older and a newer release: releases.json, the packages it
 * names and a detached signature for each. The sample packages are built in memory as real ar and
 * tar archives, and signatures are made when they are asked for. The selected case decides which
 * part of the answers is wrong, and the feed is composed anew per request, so a changed case or
 * release shows in the next answer. feedDocument and answer have to apply the same changes to a
 * package, or the feed's digest would no longer fit the bytes served.
 */
#include "FakeUpdateFeed.h"

#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace {
// Goes in front of each signed digest, so a verifier must prepend the same bytes. The conversion
// to QByteArray stops at the terminating zero, which is therefore not signed.
constexpr char signatureDomain[] = "nimbrel-update-v1";

// Signs the domain text followed by the digest, 17 + 32 = 49 bytes for SHA-256, not the package
// itself. No digest type is named, as Ed25519 takes the message whole, and its signatures fill
// exactly 64 bytes. Failure throws rather than returning an empty signature.
QByteArray signDigestWith(EVP_PKEY *key, const QByteArray &digest)
{
    const QByteArray message = QByteArray(signatureDomain) + digest;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    const bool signedOk = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                          EVP_DigestSign(context, signature, &length,
                                         reinterpret_cast<const unsigned char *>(message.constData()),
                                         static_cast<size_t>(message.size())) == 1;
    // Freed before the check, so the throw leaks nothing; a null context is accepted here.
    EVP_MD_CTX_free(context);
    if (!signedOk)
        throw std::runtime_error("could not sign the package");
    return QByteArray(reinterpret_cast<const char *>(signature), static_cast<qsizetype>(length));
}

QByteArray signWith(EVP_PKEY *key, const QByteArray &package) { return signDigestWith(key, FakeUpdateFeed::sha256(package)); }

// Loaded on first use and kept for the life of the process. If loading throws, the static stays
// uninitialised and the next call tries again.
EVP_PKEY *publisherKey()
{
    static EVP_PKEY *key = [] {
        FILE *file = fopen(NIMBREL_UPDATE_SIGNING_KEY_FILE, "r");
        if (!file)
            throw std::runtime_error("the build's update signing key is missing");
        EVP_PKEY *loaded = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        fclose(file);
        if (!loaded)
            throw std::runtime_error("the build's update signing key cannot be read");
        return loaded;
    }();
    return key;
}

// Generated once per run, so its signatures are well formed but do not verify against the
// publisher's key.
EVP_PKEY *foreignKey()
{
    static EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    return key;
}

// Gives exactly width bytes, because ar headers have fixed columns. Cutting first keeps the fill
// count from going negative.
QByteArray padded(QByteArray field, qsizetype width)
{
    field.truncate(width);
    return field + QByteArray(width - field.size(), ' ');
}

// The header is 16 + 12 + 6 + 6 + 8 + 10 + 2 = 60 bytes. Members start at even offsets, so odd
// content gets a newline that the size field does not count.
QByteArray arMember(const QByteArray &name, const QByteArray &content)
{
    QByteArray header = padded(name, 16) + padded("0", 12) + padded("0", 6) + padded("0", 6) + padded("100644", 8) +
                        padded(QByteArray::number(content.size()), 10) + "`\n";
    return header + content + (content.size() % 2 ? QByteArray("\n") : QByteArray());
}

// Makes a 512-byte header and the content filled up to whole blocks. Numbers are octal text: 65536
// bytes are written as 00000200000. The name must stay within its 100 bytes, or the mode written
// next would overwrite its end.
QByteArray tarEntry(const QByteArray &name, const QByteArray &content)
{
    QByteArray header(512, '\0');
    // Replaces as many bytes as it writes, so the header keeps its 512 bytes as long as the value
    // ends inside it.
    const auto put = [&header](int offset, const QByteArray &value) { header.replace(offset, value.size(), value); };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(content.size(), 8).rightJustified(11, '0'));
    put(136, "00000000000");
    // The checksum is defined with its own eight bytes read as spaces, so they are filled before
    // the sum and overwritten after it.
    put(148, "        ");
    put(156, "0");
    // The literal is split so that the zeros after \0 are not read as part of the octal escape,
    // and the length of 8 keeps the embedded zero byte.
    put(257, QByteArray("ustar\0" "00", 8));
    int sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    QByteArray body = content;
    // The outer remainder covers content that already ends on a block: 700 bytes get 324 more, 512
    // get none.
    body.append(QByteArray((512 - content.size() % 512) % 512, '\0'));
    return header + body;
}

QByteArray tarArchive(const QList<std::pair<QByteArray, QByteArray>> &files)
{
    QByteArray tar;
    for (const auto &[name, content] : files)
        tar += tarEntry(name, content);
    // Two blocks of zeros mark the end of a tar archive.
    return tar + QByteArray(1024, '\0');
}

HttpResponse binary(const QByteArray &body, int status = 200)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
    return response;
}
} // namespace

FakeUpdateFeed::FakeUpdateFeed(QObject *parent) : QObject(parent)
{
    // Fixed seeds make the packages the same in each run, and different seeds and sizes keep the
    // two releases apart.
    m_newerPackage = debianPackage(m_newerVersion, m_newerBuild, 1536 * 1024 + 7, 7);
    m_olderPackage = debianPackage(m_olderVersion, m_olderBuild, 64 * 1024, 3);
    m_server.useTls(TestCertificates::serverConfiguration());
    m_server.setHandler([this](const HttpRecordedRequest &request) { return answer(request); });
}

FakeUpdateFeed::~FakeUpdateFeed() = default;

bool FakeUpdateFeed::listen(quint16 port) { return m_server.listen(port); }

QString FakeUpdateFeed::architecture()
{
#if defined(__aarch64__)
    return QStringLiteral("arm64");
#else
    return QStringLiteral("x86_64");
#endif
}

QString FakeUpdateFeed::folder() const { return u"/linux/"_qs + architecture() + u'/'; }

QUrl FakeUpdateFeed::feedURL() const
{
    return QUrl(QString::fromLatin1(m_server.baseAddress()) + folder() + u"releases.json"_qs);
}

QString FakeUpdateFeed::authorityFile() { return TestCertificates::authorityFile(); }

// The package is served as given and not checked against version or build, whereas setOlderRelease
// builds a matching one itself.
void FakeUpdateFeed::setNewerRelease(const QString &version, const QString &build, const QString &notes,
                                     const QByteArray &package)
{
    m_newerVersion = version;
    m_newerBuild = build;
    m_newerNotes = notes;
    m_newerPackage = package;
}

void FakeUpdateFeed::setOlderRelease(const QString &version, const QString &build)
{
    m_olderVersion = version;
    m_olderBuild = build;
    m_olderPackage = debianPackage(version, build, 64 * 1024, 3);
}

// Serves both as the relative url in the feed and as the path that answer matches, so the two
// cannot drift apart. Version 1.2 with build 5 gives nimbrel_1.2-5.deb.
QString FakeUpdateFeed::newerPackageName() const
{
    return u"nimbrel_"_qs + m_newerVersion + u'-' + m_newerBuild + u".deb"_qs;
}

QByteArray FakeUpdateFeed::samplePackage(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.bounded(256));
    return bytes;
}

// The members must come in this order for a Debian package: format version, control data, files.
// Neither archive is compressed, so the package grows with payloadSize.
QByteArray FakeUpdateFeed::debianPackage(const QString &version, const QString &build, qsizetype payloadSize,
                                         quint32 seed)
{
    const QByteArray control = "Package: nimbrel\nVersion: " + version.toUtf8() + '-' + build.toUtf8() +
                               "\nArchitecture: all\nMaintainer: Nimbrel <support@nimbrel.invalid>\n"
                               "Description: update feed sample\n";
    return "!<arch>\n" + arMember("debian-binary", "2.0\n") +
           arMember("control.tar", tarArchive({{"./control", control}})) +
           arMember("data.tar", tarArchive({{"./opt/nimbrel/sample.bin", samplePackage(payloadSize, seed)}}));
}

QByteArray FakeUpdateFeed::sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray FakeUpdateFeed::publisherSignature(const QByteArray &package) { return signWith(publisherKey(), package); }

QByteArray FakeUpdateFeed::publisherSignatureOfDigest(const QByteArray &digest)
{
    return signDigestWith(publisherKey(), digest);
}

QByteArray FakeUpdateFeed::feedDocument() const
{
    const QString olderName = u"nimbrel_"_qs + m_olderVersion + u'-' + m_olderBuild + u".deb"_qs;
    // A mislabelled entry carries the newer version but the size and digest of the older package,
    // and answer serves and signs those same bytes. Only the version inside the package gives it
    // away.
    QByteArray served = m_case == Case::mislabelled ? m_olderPackage : m_newerPackage;
    // The same byte is flipped as in answer, so size and digest fit what is served and only the
    // signature, made over the unchanged package, fails. The package must not be empty.
    if (m_case == Case::tampered)
        served[served.size() / 2] = static_cast<char>(served[served.size() / 2] ^ 0x5a);
    qint64 size = served.size();
    QByteArray digest = sha256(served);
    // This case and the next each falsify one figure and leave the other right, so a client's two
    // checks can be tested apart.
    if (m_case == Case::wrongSize)
        size += 1;
    if (m_case == Case::wrongDigest)
        digest = sha256(served + "other");
    const QJsonObject newer{{u"platform"_qs, u"linux"_qs},
                            {u"arch"_qs, architecture()},
                            {u"version"_qs, m_newerVersion},
                            {u"build"_qs, m_newerBuild},
                            {u"url"_qs, newerPackageName()},
                            {u"sha256"_qs, QString::fromLatin1(digest.toHex())},
                            {u"size"_qs, size},
                            {u"releaseNotes"_qs, m_newerNotes}};
    const QJsonObject older{{u"platform"_qs, u"linux"_qs},
                            {u"arch"_qs, architecture()},
                            {u"version"_qs, m_olderVersion},
                            {u"build"_qs, m_olderBuild},
                            {u"url"_qs, olderName},
                            {u"sha256"_qs, QString::fromLatin1(sha256(m_olderPackage).toHex())},
                            {u"size"_qs, m_olderPackage.size()}};
    QJsonArray entries;
    entries.append(older);
    if (m_case != Case::older)
        entries.append(newer);
    switch (m_shape) {
    case Shape::array:
        return QJsonDocument(entries).toJson();
    case Shape::releasesObject:
        return QJsonDocument(QJsonObject{{u"Releases"_qs, entries}}).toJson();
    // The last entry is the newer release, except in the older case, where the older one stands
    // alone.
    case Shape::singleObject:
        return QJsonDocument(entries.last().toObject()).toJson();
    }
    return {};
}

// Compares the decoded path with the folder and file names, so a percent-encoded request still
// matches. Methods other than GET get 405 before any counter moves.
HttpResponse FakeUpdateFeed::answer(const HttpRecordedRequest &request)
{
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    if (request.method != "GET")
        return binary({}, 405);
    if (path == folder() + u"releases.json"_qs) {
        // Counts each request for the feed, including those answered with 304, 500 or a redirect;
        // fetching the redirected copy is not counted.
        ++m_feedFetches;
        switch (m_case) {
        case Case::notModified:
            return binary({}, 304);
        case Case::serverError:
            return binary("server error", 500);
        case Case::redirect: {
            HttpResponse moved = binary({}, 302);
            // The target is a path without a host, which the client must resolve against the
            // address it asked; the copy is served further down.
            moved.headers.append(std::pair<QByteArray, QByteArray>("Location", (folder() + u"copy/releases.json"_qs).toUtf8()));
            return moved;
        }
        case Case::oversizedFeed:
            // Valid, so that only a cap on its length refuses it.
            return HttpResponse::json(feedDocument() + QByteArray(oversizedFeedBytes, ' '));
        default:
            return HttpResponse::json(feedDocument());
        }
    }
    if (path == folder() + u"copy/releases.json"_qs)
        return HttpResponse::json(feedDocument());

    const QString olderName = u"nimbrel_"_qs + m_olderVersion + u'-' + m_olderBuild + u".deb"_qs;
    const bool wantsSignature = path.endsWith(u".sig"_qs);
    // Dropping the four characters of .sig leaves the package's own path, so one lookup serves
    // both kinds of request.
    const QString file = wantsSignature ? path.chopped(4) : path;
    QByteArray package;
    if (file == folder() + newerPackageName())
        package = m_case == Case::mislabelled ? m_olderPackage : m_newerPackage;
    else if (file == folder() + olderName)
        package = m_olderPackage;
    else
        return binary("not found", 404);

    // The signature covers the package before the changes made below. Asking for it neither counts
    // as a download nor emits packageRequested.
    if (wantsSignature) {
        if (m_case == Case::missingSignature)
            return binary("not found", 404);
        return binary(signWith(m_case == Case::foreignSignature ? foreignKey() : publisherKey(), package));
    }
    ++m_packageDownloads;
    Q_EMIT packageRequested();
    QByteArray served = package;
    // Only the newer package is altered; the older one stays intact in this case.
    if (m_case == Case::tampered && file == folder() + newerPackageName())
        served[served.size() / 2] = static_cast<char>(served[served.size() / 2] ^ 0x5a);
    // The extra 4096 bytes go past the size stated in the feed, which stays at the true length, so
    // a client can notice while still downloading.
    if (m_case == Case::oversized)
        served += samplePackage(4096, 11);
    HttpResponse response = binary(served);
    // Only packages are delayed; the feed and the signatures are answered without this wait.
    if (m_case == Case::slowDownload)
        response.delayMs = m_slowDelayMs;
    return response;
}
