/*
 * Builds the update service on first use and ties its busy check and change notification to the
 * business gates.
 */
#include "SubsystemEntryPoints.h"

#include "ExecutionGates.h"

AppUpdateService &AppUpdateService::shared()
{
    // Not deleted here, so static destruction leaves it alone.
    static AppUpdateService *service = [] {
        Dependencies dependencies = standardDependencies();
        dependencies.busyGate = [] { return AppUpdateBusinessGate::isUpdateDeferred(); };
        dependencies.businessGateNotification = MerchantRemarkExecutionGate::changedNotification;
        return new AppUpdateService(std::move(dependencies));
    }();
    return *service;
}
