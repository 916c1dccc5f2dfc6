/*
 * Holds the print mode and level of the blacklist form and sends them to the server on request.
 * The setters store a value and signal the change; saving goes through saveInTurns, which calls
 * sendBlacklist once per round. sendBlacklist refuses to send until the setting has been read for
 * the account that is signed in.
 */
#include "NativeSettingsViewModel.h"
#include "NativeSettingsViewModelInternal.h"

#include "core/DetachedTask.h"

// The blacklist tab: the print mode and level, saved one at a time.

using namespace NativeSettingsInternal;

namespace {
const QString kUpdateBlacklist = QStringLiteral("/app/cvBlackUserSetting/updateCvBlackUserSetting");
} // namespace

const QString NativeSettingsViewModel::blacklistSavedMessage = QStringLiteral("黑名单设置已保存");
const QString NativeSettingsViewModel::blacklistNotLoadedMessage = QStringLiteral("黑名单设置尚未读取成功，请刷新后重试");

void NativeSettingsViewModel::setBlacklistMode(int mode)
{
    if (m_blacklistMode == mode)
        return;
    m_blacklistMode = mode;
    changed();
}

void NativeSettingsViewModel::setBlackLevel(int level)
{
    if (m_blackLevel == level)
        return;
    m_blackLevel = level;
    changed();
}

QCoro::Task<void> NativeSettingsViewModel::saveBlacklist()
{
    return saveInTurns(&NativeSettingsViewModel::m_blacklistSave, [this] { return sendBlacklist(); }, blacklistSavedMessage);
}

QCoro::Task<bool> NativeSettingsViewModel::sendBlacklist()
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    // The three ids must name one account, so that page defaults or values left from another
    // account are not written over a setting that was not read.
    if (account.isEmpty() || account != m_settingsDataUserId || m_blacklistSettingUserId != account) {
        setErrorMessage(blacklistNotLoadedMessage);
        co_return false;
    }
    NativeBlacklistSettingSaveRequest body;
    body.userId = account;
    body.id = m_blacklistSettingId;
    body.isPrintFlag = m_blacklistMode;
    body.blackLevel = m_blackLevel;
    try {
        auto request = makeClient().requestVoid(kUpdateBlacklist, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        // The page may be destroyed while the request is out, so the message is set only if it
        // still exists.
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return false;
    }
    co_return true;
}

void NativeSettingsViewModel::startSaveBlacklist() { detach(saveBlacklist()); }
