// Any bytes given to the protobuf reader end as fields or a CommentError, within bounds.
#include "capture/LocalLiveWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const ProtoFieldList fields = LocalLiveWire::fields(bytes);
        qsizetype total = 0;
        int looked = 0;
        for (const ProtoField &field : fields) {
            if (field.number < 1 || field.number > 536870911)
                __builtin_trap();
            total += field.data ? field.data->size() : 0;
            if (++looked <= 32) // the lookups are linear; a few suffice to exercise them
                ProtoFields::firstString(fields, field.number);
        }
        if (total > bytes.size())
            __builtin_trap();
    } catch (const CommentError &) {
    }
    return 0;
}
