#include "MacAppUpdateError.h"

QString MacAppUpdateError::message(Code code)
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
    }
    return {};
}
