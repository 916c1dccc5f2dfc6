#include "PrintHistoryDevelopmentHook.h"

#include "LivePrintHistoryWindow.h"
#include "platform/BundleInfo.h"

bool PrintHistoryDevelopmentHook::available() { return !BundleInfo::isProduction(); }

void PrintHistoryDevelopmentHook::open(const QString &account)
{
    if (!available())
        return;
    static LivePrintHistoryController *controller = [] {
        auto *made = new LivePrintHistoryController(LivePrintHistoryStore::shared());
        LivePrintHistoryWindow::install(*made);
        return made;
    }();
    controller->configure(account);
    controller->showHistory(std::nullopt, std::nullopt);
}
