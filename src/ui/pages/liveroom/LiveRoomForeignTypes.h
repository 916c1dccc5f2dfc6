#pragma once

#include "capture/CommentCaptureModels.h"
#include "live/LivePrintModeLogic.h"
#include "live/config/LiveRoomPrintConfiguration.h"

#include <QObject>
#include <QtQml/qqml.h>

// The live's objects the page's views compare values of; they are made in C++ only.
struct LiveRoomPrintConfigurationForeign {
    Q_GADGET
    QML_FOREIGN(LiveRoomPrintConfiguration)
    QML_NAMED_ELEMENT(LiveRoomPrintConfiguration)
    QML_UNCREATABLE("made in C++ only")
};

// The views compare the live's print mode and connection status as these enums
// (LivePrintMode.Automatic, LiveSocketStatus.Open), never as texts.
class LivePrintModeEnum : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LivePrintMode)
    QML_UNCREATABLE("an enum only")
    QML_EXTENDED_NAMESPACE(LivePrint)
};

class LiveSocketStatusEnum : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LiveSocketStatus)
    QML_UNCREATABLE("an enum only")
    QML_EXTENDED_NAMESPACE(LiveSocket)
};
