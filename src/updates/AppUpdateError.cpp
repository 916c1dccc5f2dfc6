/*
 * Turns the updater's failure codes and folder faults into text: Chinese sentences for the user,
 * short English phrases for the log. The functions are static and share no state. The constructors
 * call message() or folderMessage() to build the AppError base, before m_code and the other
 * members exist, so neither function may come to depend on a member.
 */
#include "AppUpdateError.h"

#include "core/AppText.h"

QString AppUpdateError::message(Code code)
{
    switch (code) {
    case Code::invalidFeed:
        return QStringLiteral("更新清单格式无效，请稍后重试");
    case Code::invalidResponse:
        return QStringLiteral("更新服务器暂时不可用，请稍后重试");
    case Code::invalidPackageSize:
        return QStringLiteral("更新包大小校验失败，已停止安装");
    case Code::integrityMismatch:
        return QStringLiteral("更新包 SHA-256 校验失败，已停止安装");
    case Code::untrustedPublisher:
        return QStringLiteral("更新包发布者身份校验失败，已停止安装");
    case Code::unsupportedInstallation:
        return QStringLiteral("自动更新仅适用于通过安装包安装的正式版");
    case Code::packageVersionMismatch:
        return QStringLiteral("更新包的版本与发布信息不符，已停止安装");
    case Code::packageNotNewer:
        return QStringLiteral("更新包不比当前版本新，已停止安装");
    case Code::unsafeDownloadFolder:
        return QStringLiteral("更新下载目录不安全，已停止下载");
    case Code::unsafeInstallFolder:
        return QStringLiteral("更新下载目录不安全，已停止安装");
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new Code has no text.
    return {};
}

QString AppUpdateError::folderMessage(Code code, const QString &folder, FolderFault fault)
{
    QString faultText;
    switch (fault) {
    // With no folder to name, the plain text is used, so the sentence never ends in an empty path
    // and bracket.
    case FolderFault::none: return message(code);
    case FolderFault::cannotCreate: faultText = QStringLiteral("无法创建"); break;
    case FolderFault::notAFolder: faultText = QStringLiteral("不存在或不是文件夹"); break;
    case FolderFault::notAFile: faultText = QStringLiteral("不存在或不是普通文件"); break;
    case FolderFault::notYours: faultText = QStringLiteral("不属于当前用户"); break;
    case FolderFault::othersMayWrite: faultText = QStringLiteral("其他用户可以写入"); break;
    case FolderFault::cannotClose: faultText = QStringLiteral("无法设为仅本人可访问"); break;
    }
    // Every code other than unsafeInstallFolder gets the download wording, so a new folder code
    // needs its own pattern here.
    const QString pattern = code == Code::unsafeInstallFolder ? QStringLiteral("更新下载目录不安全，已停止安装：{0}（{1}）")
                                                              : QStringLiteral("更新下载目录不安全，已停止下载：{0}（{1}）");
    // The path is shown exactly as it is, whatever it holds.
    return AppText::fill(pattern, {AppText::verbatim(folder), faultText});
}

QString AppUpdateError::faultDescription(FolderFault fault)
{
    switch (fault) {
    case FolderFault::none: return QStringLiteral("no folder is set");
    case FolderFault::cannotCreate: return QStringLiteral("cannot be created");
    case FolderFault::notAFolder: return QStringLiteral("missing, unreadable or not a folder");
    case FolderFault::notAFile: return QStringLiteral("missing or not a plain file");
    case FolderFault::notYours: return QStringLiteral("not the user's own");
    case FolderFault::othersMayWrite: return QStringLiteral("others may write to it");
    case FolderFault::cannotClose: return QStringLiteral("cannot be made private");
    }
    return {};
}
