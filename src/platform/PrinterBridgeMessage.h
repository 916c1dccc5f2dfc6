#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstring>

// Writes a bridge message into the caller's buffer: at most size − 1 bytes and a zero byte;
// nothing when the buffer is null or its size is not positive.
inline void qvWriteMessage(char *buffer, int32_t size, const QByteArray &utf8)
{
    if (!buffer || size <= 0)
        return;
    const size_t length = std::min<size_t>(size_t(utf8.size()), size_t(size) - 1);
    if (length)
        std::memcpy(buffer, utf8.constData(), length);
    buffer[length] = '\0';
}

// A caller-owned copy of a text, released with qv_usb_printer_free (the C allocator's free).
char *qvCopyText(const QByteArray &utf8);
