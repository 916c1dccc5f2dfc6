#pragma once

#include <QCoro/QCoroTask>
#include "capture/LocalLiveTestModel.h"
#include "updates/AppUpdateService.h"

// Entry points of other subsystems that start-up and the session call: the updater's shared
// service is composed here, where the business gates are known. The capture test console's
// LocalLiveTestModel::stopAll() comes with its model.
