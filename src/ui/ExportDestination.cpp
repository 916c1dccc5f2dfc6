#include "ExportDestination.h"

#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "core/AppText.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace ExportDestination {

namespace {
const QString kReplaceIcon = QStringLiteral("exclamationmark.triangle.fill");
}

bool asksBeforeReplacing(const QString &path, std::function<void()> replace)
{
    if (!QFileInfo::exists(path))
        return false;
    AppConfirmationCenter::shared().present(replaceTitle,
                                            AppText::fill(replacePattern, {AppText::verbatim(QFileInfo(path).fileName())}),
                                            replaceConfirm, kReplaceIcon, AppConfirmationTone::destructive, std::move(replace));
    return true;
}

QString refusalReason(const QString &path, qint64 size)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return folderMissingReason;
    // The file is written beside its target and renamed over it: the folder must take a new file.
    if (!folder.isWritable())
        return folderRefusedReason;
    if (file.exists() && !file.isWritable())
        return fileReadOnlyReason;
    const QStorageInfo volume(folder.absoluteFilePath());
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < qMax<qint64>(size, 1))
        return diskFullReason;
    return writeFailedReason;
}

QString refusalMessage(const QString &path, qint64 size)
{
    return AppText::fill(L10n::tr(saveFailedPattern), {QFileInfo(path).fileName(), L10n::tr(refusalReason(path, size))});
}

} // namespace ExportDestination
