#include "SubsystemEntryPoints.h"

#include "ExecutionGates.h"

MacAppUpdateService &MacAppUpdateService::shared()
{
    static MacAppUpdateService *service = [] {
        Dependencies dependencies = standardDependencies();
        dependencies.busyGate = [] { return MacAppUpdateBusinessGate::isUpdateDeferred(); };
        dependencies.businessGateNotification = MerchantRemarkExecutionGate::changedNotification;
        return new MacAppUpdateService(std::move(dependencies));
    }();
    return *service;
}
