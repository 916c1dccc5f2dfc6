#pragma once

#include "live/config/LiveRoomPrintConfiguration.h"

#include <QtQml/qqml.h>

// The live's objects the page's views compare values of; they are made in C++ only.
struct LiveRoomPrintConfigurationForeign {
    Q_GADGET
    QML_FOREIGN(LiveRoomPrintConfiguration)
    QML_NAMED_ELEMENT(LiveRoomPrintConfiguration)
    QML_UNCREATABLE("made in C++ only")
};
