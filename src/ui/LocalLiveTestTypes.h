#pragma once

#include "capture/LocalLiveTestModel.h"

#include <QtQml/qqml.h>

// The capture test console and its per-platform models, as the console view uses them.
struct LocalLiveTestConsoleForeign {
    Q_GADGET
    QML_FOREIGN(LocalLiveTestConsole)
    QML_NAMED_ELEMENT(LocalLiveTestConsole)
};
struct LocalLiveTestModelForeign {
    Q_GADGET
    QML_FOREIGN(LocalLiveTestModel)
    QML_NAMED_ELEMENT(LocalLiveTestModel)
    QML_UNCREATABLE("made by the console")
};
