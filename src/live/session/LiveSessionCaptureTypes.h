#pragma once

// The capture vocabulary and the comment record the live session works with.

#include "capture/DanmakuPlatformRegistry.h"
#include "capture/LegacyDanmakuPayloadAssembler.h"
#include "capture/DanmakuModels.h"
#include "live/LiveDanmuComment.h"
