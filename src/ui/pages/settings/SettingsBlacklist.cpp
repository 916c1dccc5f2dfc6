/*
 * Holds the blacklist choices in memory and posts them to the service. The setters change only the
 * working values, while the m_saved pair moves after a successful post. saveBlacklist hands
 * sendBlacklist to saveInTurns together with the save state and the success text, and
 * startSaveBlacklist runs it detached.
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"

#include "core/DetachedTask.h"

// The blacklist tab: the print mode and level, saved one at a time.

using namespace SettingsInternal;

namespace {
const QString kUpdateBlacklist = QStringLiteral("/app/cvBlackUserSetting/updateCvBlackUserSetting");
} // namespace

const QString SettingsViewModel::blacklistSavedMessage = QStringLiteral("黑名单设置已保存");
const QString SettingsViewModel::blacklistNotLoadedMessage = QStringLiteral("黑名单设置尚未读取成功，请刷新后重试");

void SettingsViewModel::setBlacklistMode(int mode)
{
    if (m_blacklistMode == mode)
        return;
    m_blacklistMode = mode;
    changed();
}

void SettingsViewModel::setBlackLevel(int level)
{
    if (m_blackLevel == level)
        return;
    m_blackLevel = level;
    changed();
}

QCoro::Task<void> SettingsViewModel::saveBlacklist()
{
    return saveInTurns(&SettingsViewModel::m_blacklistSave, [this] { return sendBlacklist(); }, blacklistSavedMessage);
}

QCoro::Task<bool> SettingsViewModel::sendBlacklist()
{
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    // The settings must have been read for the current account, otherwise the record id sent below
    // could belong to another one.
    if (account.isEmpty() || account != m_settingsDataUserId || m_blacklistSettingUserId != account) {
        setErrorMessage(blacklistNotLoadedMessage);
        co_return false;
    }
    BlacklistSettingSaveRequest body;
    body.userId = account;
    body.id = m_blacklistSettingId;
    body.isPrintFlag = m_blacklistMode;
    body.blackLevel = m_blackLevel;
    try {
        auto request = makeClient().requestVoid(kUpdateBlacklist, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return false;
    }
    // What the service took is saved; a choice made meanwhile stays unsaved.
    if (self && account == accountId()) {
        // Taken from the request, not the members: if level 1 was sent and 2 was picked meanwhile,
        // the saved level is 1.
        m_savedBlacklistMode = int(body.isPrintFlag);
        m_savedBlackLevel = int(body.blackLevel);
    }
    co_return true;
}

void SettingsViewModel::startSaveBlacklist() { detach(saveBlacklist()); }
