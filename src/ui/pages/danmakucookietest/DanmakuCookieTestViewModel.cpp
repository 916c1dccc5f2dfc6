/*
 * Lets a view choose one platform from a list, read a note on how its connection is made, and open
 * its login address. State lives in the platform list, the copied selection and the last success
 * message; each change to them ends in stateChanged, which makes bound views read the derived rows
 * and note again. Hooks stand between this logic and the desktop, so both the opener and the error
 * display can be swapped.
 */
#include "DanmakuCookieTestViewModel.h"

#include "app/AppToastCenter.h"
#include "core/AppText.h"

#include <QDesktopServices>

DanmakuCookieTestViewModel::DanmakuCookieTestViewModel(QObject *parent) : QObject(parent)
{
    // An empty set of hooks installs both defaults.
    setHooks({});
    setPlatforms(DanmakuPlatform::all());
}

void DanmakuCookieTestViewModel::setHooks(Hooks hooks)
{
    if (!hooks.openUrl)
        hooks.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    if (!hooks.errorToast)
        hooks.errorToast = [](QString text) { AppToastCenter::shared().show(text, QStringLiteral("error")); };
    m_hooks = std::move(hooks);
}

void DanmakuCookieTestViewModel::setPlatforms(QList<DanmakuPlatform> platforms)
{
    m_platforms = std::move(platforms);
    // The first entry becomes the selection whenever the list is replaced, even if the platform
    // chosen before is in the new list too.
    m_selected = m_platforms.isEmpty() ? DanmakuPlatform() : m_platforms.first();
    Q_EMIT stateChanged();
}

QVariantList DanmakuCookieTestViewModel::platformRows() const
{
    QVariantList rows;
    for (const DanmakuPlatform &platform : m_platforms)
        rows.append(QVariantMap{{QStringLiteral("id"), platform.id},
                                {QStringLiteral("name"), platform.name},
                                {QStringLiteral("selected"), platform.id == m_selected.id}});
    return rows;
}

QString DanmakuCookieTestViewModel::noteFor(std::optional<DanmakuDirectAdapterKind> adapter)
{
    // No adapter means the platform has no direct connection, so the note says it is unsupported.
    if (!adapter)
        return QStringLiteral("当前平台暂未支持弹幕展示");
    switch (*adapter) {
    case DanmakuDirectAdapterKind::tiktok:
        return QStringLiteral("无需输入：TikTok 工作台登录态会用于解析当前直播");
    case DanmakuDirectAdapterKind::shopee:
        return QStringLiteral("无需输入：Shopee 工作台登录态会用于解析当前直播");
    case DanmakuDirectAdapterKind::facebook:
        return QStringLiteral("请在添加直播间中选择直播链接或我的直播");
    }
    return QStringLiteral("当前平台暂未支持弹幕展示");
}

QString DanmakuCookieTestViewModel::openedMessage(const QString &name)
{
    return AppText::fill(QStringLiteral("已打开 {0} 入口"), {name});
}

QString DanmakuCookieTestViewModel::openFailedMessage(const QString &name)
{
    return AppText::fill(QStringLiteral("无法打开 {0} 入口"), {name});
}

void DanmakuCookieTestViewModel::selectPlatform(int id)
{
    for (const DanmakuPlatform &platform : std::as_const(m_platforms)) {
        if (platform.id == id) {
            // Copied, so the selection does not depend on the list's storage. Choosing the
            // selected platform again still signals.
            m_selected = platform;
            Q_EMIT stateChanged();
            return;
        }
    }
}

void DanmakuCookieTestViewModel::openEntry()
{
    // An entry that nothing opened is not reported as opened.
    if (!m_selected.loginURL.isValid() || !m_hooks.openUrl(m_selected.loginURL)) {
        m_hooks.errorToast(openFailedMessage(m_selected.name));
        return;
    }
    m_message = openedMessage(m_selected.name);
    Q_EMIT stateChanged();
}
