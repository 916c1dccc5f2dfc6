#pragma once

#include "CommentCaptureModels.h"

// The loosely typed comment dictionary the live room session builds its comment records from,
// with the key names of the older comment payload format.
class LegacyCommentPayloadAssembler {
public:
    static QVariantMap payload(const CommentEvent &event);
};
