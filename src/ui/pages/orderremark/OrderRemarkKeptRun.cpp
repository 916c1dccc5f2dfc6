/*
 * Keeps one interrupted run per account as a JSON file in the application support folder. Saving,
 * loading and discarding derive the same path from the trimmed user id and do nothing when there
 * is none. Loading checks the size, the owner and the platform before it parses the result, and a
 * file that fails at one of these steps counts as no kept run.
 */
#include "OrderRemarkKeptRun.h"

#include "platform/AppPaths.h"
#include "platform/PrivateFiles.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
const QString kFolder = QStringLiteral("OrderRemark");
} // namespace

namespace OrderRemarkKeptRun {

QString path(const QString &userId)
{
    const std::optional<QString> support = AppPaths::applicationSupportDirectory();
    if (!support || userId.trimmed().isEmpty())
        return {};
    // The account's id names nobody on disk.
    return QDir(*support).filePath(kFolder + QStringLiteral("/interrupted-run-")
                                   + Sha256::hex(userId.trimmed().toUtf8()).left(32) + QStringLiteral(".json"));
}

bool save(const QString &userId, const Kept &kept)
{
    const QString file = path(userId);
    // The folder must exist first, because QSaveFile creates its temporary file beside the target.
    if (file.isEmpty() || !PrivateFiles::makeFolder(QFileInfo(file).path()))
        return false;
    const QJsonObject object{{QStringLiteral("userId"), userId.trimmed()},
                             {QStringLiteral("platform"), OrderRemarkPlatforms::toString(kept.platform)},
                             {QStringLiteral("batchName"), kept.batchName},
                             {QStringLiteral("totalBuyers"), kept.totalBuyers},
                             {QStringLiteral("result"), kept.result.toJson()}};
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before the data is written, so the contents do not sit on disk under wider permissions
    // meanwhile.
    out.setPermissions(PrivateFiles::fileMode);
    // After a short write the commit is skipped; QSaveFile then drops its temporary file and an
    // earlier kept run stays as it was.
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The commit syncs the new file to the disk before it takes the name.
    return out.write(data) == data.size() && out.commit();
}

std::optional<Kept> load(const QString &userId)
{
    const QString file = path(userId);
    if (file.isEmpty())
        return std::nullopt;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.size() > maxFileBytes)
        return std::nullopt;
    // The limit is repeated here in case the file grew after its size was read.
    const QJsonDocument document = QJsonDocument::fromJson(in.read(maxFileBytes));
    const QJsonObject object = document.object();
    // Covers broken JSON too: it gives an empty object and so an empty id, which cannot equal the
    // non-blank id that path() requires.
    if (object.value(QStringLiteral("userId")).toString() != userId.trimmed())
        return std::nullopt;
    // An unknown platform rejects the file; falling back to a default could show the run under the
    // wrong platform.
    const auto platform = OrderRemarkPlatforms::fromString(object.value(QStringLiteral("platform")).toString());
    if (!platform)
        return std::nullopt;
    Kept kept;
    kept.platform = *platform;
    kept.batchName = object.value(QStringLiteral("batchName")).toString();
    // A missing count reads as 0 and a missing batch name as empty; neither rejects the file.
    kept.totalBuyers = object.value(QStringLiteral("totalBuyers")).toInteger();
    try {
        kept.result = MerchantRemarkExecutionResult::fromJson(object.value(QStringLiteral("result")));
    } catch (...) {
        return std::nullopt;
    }
    return kept;
}

void discard(const QString &userId)
{
    const QString file = path(userId);
    if (!file.isEmpty())
        QFile::remove(file);
}
} // namespace OrderRemarkKeptRun
