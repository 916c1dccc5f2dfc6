#pragma once

#include "DanmakuModels.h"

// The loosely typed comment dictionary the live room session builds its comment records from,
// with the key names of the older comment payload format.
class LegacyDanmakuPayloadAssembler {
public:
    static QVariantMap payload(const DanmakuEvent &event);
};
