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
