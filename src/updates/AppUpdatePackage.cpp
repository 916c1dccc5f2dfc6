/*
 * Establishes what a downloaded Debian package is: its SHA-256 digest, its publisher's signature
 * and the version it declares. inspect() reads the file once and returns digest, size and leading
 * bytes, writing a copy on request. The digest goes to validate(), which checks the signature
 * stored in a separate file, and the leading bytes go to declaredVersion(), which unpacks the
 * control data in memory. Neither reads the package again, so their answers concern the bytes that
 * inspect() saw.
 */
#include "AppUpdatePackage.h"

#include "AppUpdateBuildSettings.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {
// Keeps a signature over a package from being taken as a signature over anything else.
constexpr char signatureDomain[] = "nimbrel-update-v1";
constexpr qint64 chunkBytes = 1024 * 1024;

// With these two deleters unique_ptr frees the OpenSSL objects on each early return and on each
// throw.
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Control data is a few kilobytes; anything far larger is not a control archive.
constexpr qsizetype maximumControlBytes = 4 * 1024 * 1024;

// Owns one file descriptor, with -1 for none. It cannot be copied, because two owners would close
// the same number twice, and by then it might belong to another file.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void assign(int fd)
    {
        reset();
        m_fd = fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Reads errno, so it must be called straight after the failed call, before anything else can
// change it.
std::runtime_error systemError(const char *what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated. A result of zero counts as failure, since repeating it might never
// end.
bool writeAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

std::optional<QByteArray> gunzip(const QByteArray &input)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray output;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = static_cast<qsizetype>(sizeof buffer - stream.avail_out);
        // Checked before appending, so the output never grows past the limit however far a small
        // input expands. The error code set here merely makes the final test fail.
        if (output.size() + produced > maximumControlBytes) {
            result = Z_MEM_ERROR;
            break;
        }
        output.append(buffer, produced);
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    // Only a stream that reached its end, checksum included, counts. Input that is cut short or
    // damaged gives nullopt, not the part unpacked so far.
    if (result != Z_STREAM_END)
        return std::nullopt;
    return output;
}

std::optional<QByteArray> unxz(const QByteArray &input)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // The decoder may use at most 64 MiB of memory; a stream that asks for more fails.
    if (lzma_stream_decoder(&stream, 64 * 1024 * 1024, 0) != LZMA_OK)
        return std::nullopt;
    QByteArray output;
    uint8_t buffer[64 * 1024];
    stream.next_in = reinterpret_cast<const uint8_t *>(input.constData());
    stream.avail_in = static_cast<size_t>(input.size());
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        // LZMA_FINISH tells the decoder that no more input will come, so a truncated stream ends
        // in an error instead of leaving the loop waiting for more.
        result = lzma_code(&stream, LZMA_FINISH);
        const qsizetype produced = static_cast<qsizetype>(sizeof buffer - stream.avail_out);
        if (output.size() + produced > maximumControlBytes) {
            result = LZMA_MEMLIMIT_ERROR;
            break;
        }
        output.append(reinterpret_cast<const char *>(buffer), produced);
    }
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        return std::nullopt;
    return output;
}

// Reads a number padded with blanks, as in an ar header. A blank field and a negative number both
// give nullopt.
std::optional<qint64> decimalField(const QByteArray &field)
{
    bool ok = false;
    const qint64 value = field.trimmed().toLongLong(&ok, 10);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// The member of a tar archive named "control" or "./control".
std::optional<QByteArray> controlFile(const QByteArray &tar)
{
    // A tar archive is a row of 512-byte blocks: a header, then the member's data filled up to a
    // whole block. The loop moves from header to header until it finds the control file.
    qsizetype offset = 0;
    while (offset + 512 <= tar.size()) {
        const QByteArray header = tar.mid(offset, 512);
        // A block of zeros marks the end of the archive.
        if (header.count('\0') == 512)
            return std::nullopt;
        const QByteArray name = header.left(100).split('\0').first();
        bool ok = false;
        // The size is octal text: "00000001274" means 700 bytes. Bounding it by the archive's own
        // size keeps the sums below from overflowing.
        const qint64 size = header.mid(124, 12).split('\0').first().trimmed().toLongLong(&ok, 8);
        if (!ok || size < 0 || size > tar.size())
            return std::nullopt;
        const char type = header.at(156);
        offset += 512;
        // Both '0' and a zero byte mark a regular file; a directory or link of the same name is
        // passed over.
        if ((name == "control" || name == "./control") && (type == '0' || type == '\0')) {
            if (offset + size > tar.size())
                return std::nullopt;
            return tar.mid(offset, size);
        }
        // Rounds up to whole blocks: 700 bytes take (700 + 511) / 512 = 2 blocks, so the next
        // header is 1024 bytes on.
        offset += (size + 511) / 512 * 512;
    }
    return std::nullopt;
}
} // namespace

QByteArray Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey()
{
    // The hex text comes from the build settings. Its length is not checked here; verify() refuses
    // a key that is not 32 bytes.
    return QByteArray::fromHex(QByteArray(nimbrel::updates::publisherPublicKeyHex));
}

QByteArray Ed25519MacAppUpdatePackageTrustValidator::signedMessage(const QByteArray &sha256Digest)
{
    // Gives the 17 characters of the domain, without the closing zero, and then the digest: 49
    // bytes for SHA-256. The signing side must build exactly the same bytes, so a change here
    // invalidates existing signatures.
    return QByteArray(signatureDomain) + sha256Digest;
}

bool Ed25519MacAppUpdatePackageTrustValidator::verify(const QByteArray &publicKey, const QByteArray &signature,
                                                     const QByteArray &sha256Digest)
{
    // The lengths are checked before raw pointers are handed to OpenSSL.
    if (publicKey.size() != 32 || signature.size() != signatureBytes || sha256Digest.size() != 32)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    const QByteArray message = signedMessage(sha256Digest);
    // OpenSSL returns 1 for a valid signature and zero or a negative value otherwise, so the
    // result must be compared with 1 and not taken as a truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            signature.size(), reinterpret_cast<const unsigned char *>(message.constData()),
                            message.size()) == 1;
}

QCoro::Task<bool> Ed25519MacAppUpdatePackageTrustValidator::validate(QString packagePath, QByteArray sha256Digest)
{
    // The worker thread gets its own copies of the key, path and digest and does not touch this
    // object. File reading and verification run there while the coroutine waits.
    const QByteArray publicKey = m_publicKey;
    auto check = QtConcurrent::run([publicKey, packagePath, sha256Digest]() -> bool {
        QFile file(signaturePath(packagePath));
        // A missing or unreadable signature file counts as not trusted; it is not reported as an
        // error.
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Read one byte more than a signature holds, so a longer file is refused without reading it all.
        const QByteArray signature = file.read(signatureBytes + 1);
        return verify(publicKey, signature, sha256Digest);
    });
    const bool trusted = co_await check;
    co_return trusted;
}

QByteArray AppUpdatePackage::sha256Digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the package: " + file.errorString().toStdString());
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    // The buffer need not be cleared, because only the bytes each read delivered are hashed.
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

// Lower-case hex, the same form in which the feed parser stores a release's digest, so the two can
// be compared directly.
QString AppUpdatePackage::sha256(const QString &path) { return QString::fromLatin1(sha256Digest(path).toHex()); }

AppUpdatePackage::Inspection AppUpdatePackage::inspect(const QString &path, std::optional<qint64> expectedSize,
                                                           const QString &copyPath)
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. The checks
    // below use the open descriptor and not the path, so they concern the very file that is read.
    Descriptor source(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0)
        throw systemError("cannot open the package");
    struct stat status {};
    if (::fstat(source.get(), &status) != 0)
        throw systemError("cannot read the package");
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("the package is not a regular file");
    // A wrong size is found before any reading or copying. It is thrown as length_error, which is
    // not a runtime_error, so a caller can tell it from the other failures.
    if (expectedSize && status.st_size != *expectedSize)
        throw std::length_error("the package has another size");

    Descriptor copy;
    const QByteArray copyName = QFile::encodeName(copyPath);
    if (!copyPath.isEmpty()) {
        // O_EXCL makes this fail if the name is already taken, so an existing file is never
        // overwritten. That failure must not go through failed() below, which would delete the
        // file found there. Mode 0600 gives access to the owner alone.
        copy.assign(::open(copyName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (copy.get() < 0)
            throw systemError("cannot create the package copy");
    }
    // Removes the unfinished copy and hands the error back for throwing. The error is built before
    // this runs, so closing and unlinking cannot disturb the errno it describes.
    const auto failed = [&](auto error) {
        if (!copyPath.isEmpty()) {
            copy.reset();
            ::unlink(copyName.constData());
        }
        return error;
    };

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw failed(std::runtime_error("SHA-256 is not available"));
    Inspection inspection;
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t read = ::read(source.get(), chunk.data(), static_cast<size_t>(chunkBytes));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            throw failed(systemError("cannot read the package"));
        if (read == 0)
            break;
        // The same buffer is hashed, kept as the head and written out, so the digest describes the
        // copy as well as the source.
        EVP_DigestUpdate(context.get(), chunk.constData(), static_cast<size_t>(read));
        // Collects up to headBytes from the start; the chunk that reaches the limit is added only
        // in part.
        if (inspection.head.size() < headBytes)
            inspection.head.append(chunk.constData(), std::min<qint64>(read, headBytes - inspection.head.size()));
        if (copy.get() >= 0 && !writeAll(copy.get(), chunk.constData(), read))
            throw failed(systemError("cannot write the package copy"));
        inspection.size += read;
    }
    // The bytes read are what counts: a file that grew or shrank meanwhile is another size.
    if (expectedSize && inspection.size != *expectedSize)
        throw failed(std::length_error("the package has another size"));
    // Forces the data to disk, so a write error that shows up late is reported here and not after
    // the copy has been accepted.
    if (copy.get() >= 0 && ::fsync(copy.get()) != 0)
        throw failed(systemError("cannot write the package copy"));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    inspection.digest = QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
    return inspection;
}

std::optional<AppUpdatePackage::DeclaredVersion> AppUpdatePackage::declaredVersion(const QByteArray &head)
{
    // A Debian package is an ar archive: this 8-byte mark, then members that each have a 60-byte
    // header.
    if (!head.startsWith("!<arch>\n"))
        return std::nullopt;
    qsizetype offset = 8;
    std::optional<QByteArray> control;
    while (!control && offset + 60 <= head.size()) {
        const QByteArray header = head.mid(offset, 60);
        // Each header ends in these two characters. Anything else means the offset does not stand
        // on a header.
        if (header.mid(58, 2) != "`\n")
            return std::nullopt;
        // Names are padded with blanks and may end in a slash, depending on the tool that wrote
        // the archive. Other members, such as "debian-binary", match no branch below and are
        // skipped.
        QByteArray name = header.left(16).trimmed();
        if (name.endsWith('/'))
            name.chop(1);
        const auto size = decimalField(header.mid(48, 10));
        offset += 60;
        if (!size || *size > head.size() - offset)
            return std::nullopt; // the member does not lie within the bytes read
        const QByteArray member = head.mid(offset, *size);
        if (name == "control.tar")
            control = member.size() <= maximumControlBytes ? std::optional<QByteArray>(member) : std::nullopt;
        else if (name == "control.tar.gz")
            control = gunzip(member);
        else if (name == "control.tar.xz")
            control = unxz(member);
        else if (name.startsWith("control.") || name.startsWith("data."))
            return std::nullopt; // a control archive this reader does not know, or none before the data
        // A control archive that is too large or does not unpack ends the search; no later member
        // is tried in its place.
        if (name.startsWith("control.") && !control)
            return std::nullopt;
        // Members start at even offsets, so one of 701 bytes is followed by a filler byte and the
        // next header is 702 bytes on.
        offset += *size + (*size % 2);
    }
    if (!control)
        return std::nullopt;
    const auto text = controlFile(*control);
    if (!text)
        return std::nullopt;
    // The first line that begins with the field name decides, in whatever case it is written.
    for (const QByteArray &line : text->split('\n')) {
        if (!line.toLower().startsWith("version:"))
            continue;
        const QString value = QString::fromUtf8(line.mid(8)).trimmed();
        // Splits at the last hyphen because the version may hold hyphens itself: "1.4.2-rc.1-77"
        // gives "1.4.2-rc.1" and "77". Without a hyphen the second part stays empty; a hyphen at
        // the very start leaves no version and is refused.
        const qsizetype dash = value.lastIndexOf(u'-');
        if (value.isEmpty() || dash == 0)
            return std::nullopt;
        if (dash < 0)
            return DeclaredVersion{value, QString()};
        return DeclaredVersion{value.left(dash), value.mid(dash + 1)};
    }
    return std::nullopt;
}
