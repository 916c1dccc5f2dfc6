#pragma once

#include "app/AppConfirmationCenter.h"
#include "app/SubsystemEntryPoints.h"

#include <QJSEngine>
#include <QtQml/qqml.h>

// The process-wide centres that the application-wide overlays observe; every engine sees the
// same instance, which C++ keeps.
struct AppConfirmationCenterForeign {
    Q_GADGET
    QML_FOREIGN(AppConfirmationCenter)
    QML_NAMED_ELEMENT(AppConfirmationCenter)
    QML_SINGLETON
public:
    static AppConfirmationCenter *create(QQmlEngine *, QJSEngine *)
    {
        QJSEngine::setObjectOwnership(&AppConfirmationCenter::shared(), QJSEngine::CppOwnership);
        return &AppConfirmationCenter::shared();
    }
};

struct AppUpdateServiceForeign {
    Q_GADGET
    QML_FOREIGN(AppUpdateService)
    QML_NAMED_ELEMENT(AppUpdateService)
    QML_SINGLETON
public:
    static AppUpdateService *create(QQmlEngine *, QJSEngine *)
    {
        QJSEngine::setObjectOwnership(&AppUpdateService::shared(), QJSEngine::CppOwnership);
        return &AppUpdateService::shared();
    }
};
