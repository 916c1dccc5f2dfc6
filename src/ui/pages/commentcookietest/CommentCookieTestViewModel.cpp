/*
 * Keeps a list of platforms with one of them selected, and opens the selected one's login address
 * through a replaceable hook. The selection is a copy of a list entry, and the rows, the id and
 * the note are worked out from it on each read, so a single stateChanged signal refreshes them
 * together. The constructor installs the hooks first, then the platform list.
 */
#include "CommentCookieTestViewModel.h"

#include "app/AppToastCenter.h"
#include "core/AppText.h"

#include <QDesktopServices>

CommentCookieTestViewModel::CommentCookieTestViewModel(QObject *parent) : QObject(parent)
{
    setHooks({});
    setPlatforms(CommentPlatform::all());
}

void CommentCookieTestViewModel::setHooks(Hooks hooks)
{
    // A hook left empty gets its default here, not the one set earlier, so openEntry can call both
    // without testing them.
    if (!hooks.openUrl)
        hooks.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    if (!hooks.errorToast)
        hooks.errorToast = [](QString text) { AppToastCenter::shared().show(text, QStringLiteral("error")); };
    m_hooks = std::move(hooks);
}

void CommentCookieTestViewModel::setPlatforms(QList<CommentPlatform> platforms)
{
    m_platforms = std::move(platforms);
    // An empty list selects a default-built platform, which lets the getters go without a null
    // case.
    m_selected = m_platforms.isEmpty() ? CommentPlatform() : m_platforms.first();
    Q_EMIT stateChanged();
}

QVariantList CommentCookieTestViewModel::platformRows() const
{
    QVariantList rows;
    for (const CommentPlatform &platform : m_platforms)
        rows.append(QVariantMap{{QStringLiteral("id"), platform.id},
                                {QStringLiteral("name"), platform.name},
                                {QStringLiteral("selected"), platform.id == m_selected.id}});
    return rows;
}

QString CommentCookieTestViewModel::noteFor(std::optional<CommentDirectAdapterKind> adapter)
{
    if (!adapter)
        return QStringLiteral("当前平台暂未支持弹幕展示");
    switch (*adapter) {
    case CommentDirectAdapterKind::tiktok:
        return QStringLiteral("无需输入：TikTok 工作台登录态会用于解析当前直播");
    case CommentDirectAdapterKind::shopee:
        return QStringLiteral("无需输入：Shopee 工作台登录态会用于解析当前直播");
    case CommentDirectAdapterKind::facebook:
        return QStringLiteral("请在添加直播间中选择直播链接或我的直播");
    }
    // Only a value outside the three cases gets here; it reads the same as having no adapter.
    return QStringLiteral("当前平台暂未支持弹幕展示");
}

QString CommentCookieTestViewModel::openedMessage(const QString &name)
{
    return AppText::fill(QStringLiteral("已打开 {0} 入口"), {name});
}

QString CommentCookieTestViewModel::openFailedMessage(const QString &name)
{
    return AppText::fill(QStringLiteral("无法打开 {0} 入口"), {name});
}

void CommentCookieTestViewModel::selectPlatform(int id)
{
    // An id that is not in the list keeps the selection and sends no signal.
    for (const CommentPlatform &platform : std::as_const(m_platforms)) {
        if (platform.id == id) {
            m_selected = platform;
            Q_EMIT stateChanged();
            return;
        }
    }
}

void CommentCookieTestViewModel::openEntry()
{
    // An entry that nothing opened is not reported as opened.
    if (!m_selected.loginURL.isValid() || !m_hooks.openUrl(m_selected.loginURL)) {
        m_hooks.errorToast(openFailedMessage(m_selected.name));
        return;
    }
    // Set only on success: a failed attempt shows a toast and leaves the earlier message in place.
    m_message = openedMessage(m_selected.name);
    Q_EMIT stateChanged();
}
