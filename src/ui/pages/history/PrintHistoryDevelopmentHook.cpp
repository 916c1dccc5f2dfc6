/*
 * Opens the print history outside production builds only: the first call makes the controller and
 * installs the window, and each call configures the account before showing it.
 */
#include "PrintHistoryDevelopmentHook.h"

#include "LivePrintHistoryWindow.h"
#include "platform/BundleInfo.h"

bool PrintHistoryDevelopmentHook::available() { return !BundleInfo::isProduction(); }

void PrintHistoryDevelopmentHook::open(const QString &account)
{
    if (!available())
        return;
    if (!m_controller) {
        m_controller = new LivePrintHistoryController(LivePrintHistoryStore::shared(), this);
        LivePrintHistoryWindow::install(*m_controller);
    }
    m_controller->configure(account);
    m_controller->showHistory(std::nullopt, std::nullopt);
}
