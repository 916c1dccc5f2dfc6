#include "AppUpdateError.h"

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
    return {};
}
