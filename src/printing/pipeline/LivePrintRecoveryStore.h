#pragma once

#include "core/AppError.h"
#include "printing/PrinterProfile.h"
#include "printing/ResolvedPrintJobV3.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

// Raised when a snapshot cannot be written or read.
class RecoverySnapshotError : public AppError {
public:
    explicit RecoverySnapshotError(const QString &message) : AppError(message) {}
};

// One JSON snapshot per comment of one live print session, recording how far its print got, in a
// folder of its own ("ResolvedPrintRecovery/<session UUID>" under the print data root). A value.
class LivePrintRecoveryStore {
public:
    // What stored jobs were made for.
    struct Identity {
        QString requestFingerprint; // SHA-256 of the request's canonical JSON
        QString printerID;
        PrinterProfile profile;

        // Throws PrintEngineError::invalidJob("打印任务快照无效") for a request that is not an object.
        static Identity make(const PrintLiveTagV3Request &request, const QString &printerID,
                             const PrinterProfile &profile);
        static QString fingerprint(const PrintLiveTagV3Request &request);
        static Identity fromJson(const QJsonValue &json); // throws JsonDecodeError
        QJsonObject toJson() const;
        bool operator==(const Identity &) const = default;
    };

    struct Record {
        enum class State { unknown, resolved };
        State state = State::unknown;
        QList<ResolvedPrintJobV3> jobs;
        Identity identity;
        std::optional<QStringList> legacyCommands;
        // What the label was made for, beyond the identity's digest: the printer's name and the
        // request itself, so that a refused retry can say what changed.
        std::optional<QJsonObject> madeFor;

        static Record fromJson(const QJsonValue &json); // throws JsonDecodeError
        QJsonObject toJson() const;
        bool operator==(const Record &) const = default;
    };

    // A record's snapshot text but for its state, so that records differing only in their state
    // (the same jobs just before and at the hand-off to the printer) are encoded once.
    class EncodedRecord {
    public:
        explicit EncodedRecord(const Record &record);
        QByteArray bytes(Record::State state) const;

    private:
        QByteArray m_members;
    };

    // A new session folder (nothing is created until the first save).
    LivePrintRecoveryStore();
    explicit LivePrintRecoveryStore(QString directory);

    // Empty when there is no print data root (then every save fails).
    QString directory() const { return m_directory; }
    // The session folder's own name.
    QString sessionName() const;

    // Atomic replace of the key's snapshot. Throws RecoverySnapshotError.
    void save(const QString &key, const Record &record) const;
    void save(const QString &key, const EncodedRecord &record, Record::State state) const;
    // Never fails; a missing file is fine.
    void remove(const QString &key) const noexcept;
    // Absent when there is no snapshot. Throws RecoverySnapshotError or JsonDecodeError.
    std::optional<Record> load(const QString &key) const;
    // The key's file: SHA-256 of its UTF-8 bytes in hexadecimal, then ".json".
    QString url(const QString &key) const;

    // Snapshots are ours and small; anything larger is not read.
    static constexpr qint64 maxSnapshotBytes = 64 * 1024 * 1024;

private:
    QString m_directory;
};
