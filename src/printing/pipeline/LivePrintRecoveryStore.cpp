#include "LivePrintRecoveryStore.h"
#include "platform/PrivateFiles.h"

#include "core/JsonArrays.h"
#include "core/JsonDecodeError.h"
#include "core/StrictJson.h"
#include "platform/Sha256.h"
#include "printing/PrintEngineError.h"
#include "printing/pipeline/NimbrelPrintStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <filesystem>

#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
const QString kState = QStringLiteral("state");
const QString kJobs = QStringLiteral("jobs");
const QString kIdentity = QStringLiteral("identity");
const QString kLegacyCommands = QStringLiteral("legacyCommands");
const QString kMadeFor = QStringLiteral("madeFor");
const QString kWriteFailed = QStringLiteral("无法写入打印恢复记录：");
const QString kFolderFailed = QStringLiteral("无法创建打印恢复目录");

// The strict readers of core.
QJsonValue requiredValue(const QJsonObject &object, const QString &key) { return StrictJson::required(object, key); }
QString requiredText(const QJsonObject &object, const QString &key) { return StrictJson::string(object, key); }
QJsonObject objectOf(const QJsonValue &json) { return StrictJson::object(json); }
using StrictJson::nested;

// Puts the file `from` in place of `to`; a reader sees the old file or the new one, never none.
// An existing `to` is swapped with `from` and then deleted rather than renamed over: ext4 writes
// a file renamed over another to the disk at once, and deleting it a moment later (a snapshot
// lives for one label) then frees and discards its blocks on the device. A swapped file stays in
// memory like any short-lived file.
std::error_code replaceFile(const QString &from, const QString &to)
{
    const std::string source = QFile::encodeName(from).toStdString();
    const std::string target = QFile::encodeName(to).toStdString();
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // `from` now names the old snapshot; one left behind is only a stray file of this session.
        ::unlink(source.c_str());
        return {};
    }
    // Nothing to replace yet, or a file system that cannot swap: a plain rename does.
#endif
    std::error_code replaced;
    std::filesystem::rename(source, target, replaced);
    return replaced;
}
} // namespace

LivePrintRecoveryStore::Identity LivePrintRecoveryStore::Identity::make(const PrintLiveTagV3Request &request,
                                                                                     const QString &printerID,
                                                                                     const PrinterProfile &profile)
{
    return {fingerprint(request), printerID, profile};
}

QString LivePrintRecoveryStore::Identity::fingerprint(const PrintLiveTagV3Request &request)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact));
    if (!parsed.isObject())
        throw PrintEngineError::invalidJob(QStringLiteral("打印任务快照无效"));
    // Qt writes the keys of every object in ascending order, so equal requests give equal text.
    return Sha256::hex(QJsonDocument(parsed.object()).toJson(QJsonDocument::Compact));
}

LivePrintRecoveryStore::Identity LivePrintRecoveryStore::Identity::fromJson(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json);
    Identity identity;
    identity.requestFingerprint = requiredText(object, QStringLiteral("requestFingerprint"));
    identity.printerID = requiredText(object, QStringLiteral("printerID"));
    identity.profile = nested(QStringLiteral("profile"), [&] {
        return PrinterProfile::fromJson(requiredValue(object, QStringLiteral("profile")));
    });
    return identity;
}

QJsonObject LivePrintRecoveryStore::Identity::toJson() const
{
    return {{QStringLiteral("requestFingerprint"), requestFingerprint},
            {QStringLiteral("printerID"), printerID},
            {QStringLiteral("profile"), profile.toJson()}};
}

LivePrintRecoveryStore::Record LivePrintRecoveryStore::Record::fromJson(const QJsonValue &json)
{
    const QJsonObject object = objectOf(json);
    Record record;
    const QString state = requiredText(object, kState);
    if (state == u"unknown")
        record.state = State::unknown;
    else if (state == u"resolved")
        record.state = State::resolved;
    else
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, kState,
                              QStringLiteral("Cannot initialize State from invalid String value ") + state);
    record.jobs = nested(kJobs, [&] { return decodeJsonArray(requiredValue(object, kJobs), ResolvedPrintJobV3::fromJson); });
    record.identity = nested(kIdentity, [&] { return Identity::fromJson(requiredValue(object, kIdentity)); });
    const QJsonValue legacy = object.value(kLegacyCommands);
    if (!legacy.isUndefined() && !legacy.isNull()) {
        record.legacyCommands = nested(kLegacyCommands, [&] {
            return decodeJsonArray(legacy, [](const QJsonValue &value) {
                if (!value.isString())
                    throw JsonDecodeError::typeMismatch(QStringLiteral("String"));
                return value.toString();
            });
        });
    }
    const QJsonValue madeFor = object.value(kMadeFor);
    if (madeFor.isObject())
        record.madeFor = madeFor.toObject();
    return record;
}

QJsonObject LivePrintRecoveryStore::Record::toJson() const
{
    QJsonArray jobList;
    for (const ResolvedPrintJobV3 &job : jobs)
        jobList.append(job.toJson());
    QJsonObject object{{kState, state == State::resolved ? QStringLiteral("resolved") : QStringLiteral("unknown")},
                       {kJobs, jobList},
                       {kIdentity, identity.toJson()}};
    if (legacyCommands)
        object.insert(kLegacyCommands, QJsonArray::fromStringList(*legacyCommands));
    if (madeFor)
        object.insert(kMadeFor, *madeFor);
    return object;
}

LivePrintRecoveryStore::EncodedRecord::EncodedRecord(const Record &record)
{
    // The members in the order a JSON object writes them (by key), so the text is the record's
    // toJson() written compactly.
    const auto append = [this](const QString &key, const QJsonDocument &value) {
        if (!m_members.isEmpty())
            m_members.append(',');
        m_members.append('"').append(key.toUtf8()).append("\":").append(value.toJson(QJsonDocument::Compact));
    };
    QJsonArray jobList;
    for (const ResolvedPrintJobV3 &job : record.jobs)
        jobList.append(job.toJson());
    append(kIdentity, QJsonDocument(record.identity.toJson()));
    append(kJobs, QJsonDocument(jobList));
    if (record.legacyCommands)
        append(kLegacyCommands, QJsonDocument(QJsonArray::fromStringList(*record.legacyCommands)));
    if (record.madeFor)
        append(kMadeFor, QJsonDocument(*record.madeFor));
}

QByteArray LivePrintRecoveryStore::EncodedRecord::bytes(Record::State state) const
{
    QByteArray text;
    text.reserve(m_members.size() + 32);
    text.append('{').append(m_members).append(",\"").append(kState.toUtf8()).append("\":\"");
    text.append(state == Record::State::resolved ? "resolved" : "unknown").append("\"}");
    return text;
}

LivePrintRecoveryStore::LivePrintRecoveryStore()
    : m_directory(NimbrelPrintStorage::directory(NimbrelPrintStorage::recoveryFolder + u'/'
                                                 + NimbrelPrintStorage::ownedSessionName())
                      .value_or(QString()))
{
}

LivePrintRecoveryStore::LivePrintRecoveryStore(QString directory) : m_directory(std::move(directory)) {}

QString LivePrintRecoveryStore::sessionName() const { return QFileInfo(m_directory).fileName(); }

QString LivePrintRecoveryStore::url(const QString &key) const
{
    return QDir(m_directory).filePath(Sha256::hex(key.toUtf8()) + QStringLiteral(".json"));
}

void LivePrintRecoveryStore::save(const QString &key, const Record &record) const
{
    save(key, EncodedRecord(record), record.state);
}

void LivePrintRecoveryStore::save(const QString &key, const EncodedRecord &record, Record::State state) const
{
    if (m_directory.isEmpty())
        throw RecoverySnapshotError(kFolderFailed);
    // Written whole to a temporary file that then replaces the snapshot, so a reader sees the old
    // one or the new one. Not forced to disk: no later run reads a snapshot, and a sync per write
    // would cost more than printing the label.
    const QString target = url(key);
    QFile file(target + u'.' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
    // The folder is made when the first write finds it missing, not checked before every write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::fileMode)) {
        if (QFileInfo::exists(m_directory))
            throw RecoverySnapshotError(kWriteFailed + file.errorString());
        if (!PrivateFiles::makeFolder(m_directory))
            throw RecoverySnapshotError(kFolderFailed);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::fileMode))
            throw RecoverySnapshotError(kWriteFailed + file.errorString());
    }
    const QByteArray bytes = record.bytes(state);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    std::error_code replaced;
    if (written)
        replaced = replaceFile(file.fileName(), target);
    if (!written || replaced) {
        const QString reason = written ? QString::fromStdString(replaced.message()) : file.errorString();
        QFile::remove(file.fileName());
        throw RecoverySnapshotError(kWriteFailed + reason);
    }
}

void LivePrintRecoveryStore::remove(const QString &key) const noexcept
{
    if (!m_directory.isEmpty())
        QFile::remove(url(key));
}

std::optional<LivePrintRecoveryStore::Record> LivePrintRecoveryStore::load(const QString &key) const
{
    if (m_directory.isEmpty())
        return std::nullopt;
    QFile file(url(key));
    if (!file.exists())
        return std::nullopt;
    if (file.size() > maxSnapshotBytes || !file.open(QIODevice::ReadOnly))
        throw RecoverySnapshotError(QStringLiteral("无法读取打印恢复记录"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxSnapshotBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("JSON"), parseError.errorString());
    return Record::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}
