#pragma once

// The capture vocabulary and the comment record the live session works with.

#include "capture/DanmakuPlatformRegistry.h"
#include "capture/LegacyDanmakuPayloadAssembler.h"
#include "capture/NativeDanmakuModels.h"
#include "live/LiveDanmuComment.h"
