#pragma once

// The capture vocabulary and the comment record the live session works with.

#include "capture/CommentPlatformRegistry.h"
#include "capture/LegacyCommentPayloadAssembler.h"
#include "capture/CommentCaptureModels.h"
#include "live/LiveComment.h"
