#include "SubsystemEntryPoints.h"

MacAppUpdateService &MacAppUpdateService::shared()
{
    static MacAppUpdateService *service = new MacAppUpdateService;
    return *service;
}

void MacAppUpdateService::startAutomaticChecks(double, std::optional<double>)
{
    m_started = true;
}

QVariant MacAppUpdateService::prompt() const
{
    if (!m_prompt)
        return {};
    return QVariantMap{{QStringLiteral("id"), m_prompt->id},
                       {QStringLiteral("version"), m_prompt->release.version},
                       {QStringLiteral("build"), m_prompt->release.build},
                       {QStringLiteral("releaseNotes"), m_prompt->release.releaseNotes},
                       {QStringLiteral("title"), promptTitle(m_prompt->release)}};
}

QString MacAppUpdateService::promptTitle(const MacAppUpdateRelease &release)
{
    // The joined text is looked up as a whole when drawn.
    QString title = QStringLiteral("新版本 {0}（构建 {1}） 已下载");
    return title.replace(QStringLiteral("{0}"), release.version).replace(QStringLiteral("{1}"), release.build);
}

void MacAppUpdateService::publish(std::optional<MacAppUpdatePrompt> prompt)
{
    m_prompt = std::move(prompt);
    Q_EMIT promptChanged();
}

void MacAppUpdateService::snooze()
{
    ++m_snoozeCount;
    publish(std::nullopt);
}

QCoro::Task<bool> MacAppUpdateService::openDownloadedInstaller()
{
    ++m_installerOpenCount;
    // No installer is ever downloaded yet; the prompt stays until the merchant answers otherwise.
    co_return false;
}

void MacAppUpdateService::startOpeningDownloadedInstaller() { openDownloadedInstaller(); }
