#pragma once

// The native printer bridge: a flat C interface over libusb (USB label printers) and libcups
// (print queues). Texts are zero-ended UTF-8; texts returned by the bridge belong to the caller,
// who releases them with qv_usb_printer_free. A failing call writes a Chinese message into the
// caller's buffer (cut to size − 1 bytes and zero-ended; nothing when the size is 0 or the
// buffer is null).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Status codes (32-bit, signed); 0 is success. The values follow the IOKit codes the printer
// service and its logs have always shown.
#define QV_STATUS_OK 0
#define QV_STATUS_ERROR ((int32_t)0xE00002BC)
#define QV_STATUS_NO_DEVICE ((int32_t)0xE00002C0)
#define QV_STATUS_NOT_PRIVILEGED ((int32_t)0xE00002C1)
#define QV_STATUS_BAD_ARGUMENT ((int32_t)0xE00002C2)
#define QV_STATUS_EXCLUSIVE_ACCESS ((int32_t)0xE00002C5)
#define QV_STATUS_UNSUPPORTED ((int32_t)0xE00002C7)
#define QV_STATUS_IO_ERROR ((int32_t)0xE00002CA)
#define QV_STATUS_NO_MEMORY ((int32_t)0xE00002BD)
#define QV_STATUS_TIMEOUT ((int32_t)0xE00002D6)
#define QV_STATUS_NOT_FOUND ((int32_t)0xE00002F0)
#define QV_STATUS_OVERRUN ((int32_t)0xE00002E8)
#define QV_STATUS_NOT_RESPONDING ((int32_t)0xE00002ED)
#define QV_STATUS_ABORTED ((int32_t)0xE00002EB)

// USB printers (printer-class interfaces). The listing is a JSON array of objects with the keys
// "id", "name", "portName", "ieee1284DeviceId", "manufacturer", "model", "commandSet".
char *qv_usb_printer_copy_json(char *message, int32_t messageSize);
int32_t qv_usb_printer_probe(const char *printerId, char *message, int32_t messageSize);
int32_t qv_usb_printer_write(const char *printerId, const uint8_t *bytes, uint32_t count, uint32_t *written,
                             char *message, int32_t messageSize);
void qv_usb_printer_free(char *text);

// Print queues of the local print scheduler (the one libcups finds: CUPS_SERVER, client.conf or
// the default local socket).
// A JSON array of objects with "id", "name", "portName", "model" and "driverAvailable".
char *qv_driver_printer_copy_json(char *message, int32_t messageSize);
// The caller's own active jobs whose name starts with the job-name prefix; a queue the scheduler
// does not know holds none (0). −1 when the query failed, −2 when the scheduler cannot be reached.
int32_t qv_driver_printer_pending_jobs(const char *queueName, char *message, int32_t messageSize);
#define QV_DRIVER_UNREACHABLE (-2)
// A queue's capabilities as a JSON object: "name", "resolutionDefault" and "resolutionSupported"
// ([x, y] pairs in dots per inch), "mediaDefault", "mediaSupported" (PWG media names) and
// "colorSupported". Null with a message when the queue is unknown or the scheduler failed; then
// *failure is QV_DRIVER_UNREACHABLE (no connection), QV_DRIVER_NO_ANSWER (connected, but the
// scheduler did not answer in time) or −1 (it answered: no such queue).
char *qv_driver_printer_copy_details_json(const char *queueName, int32_t *failure, char *message, int32_t messageSize);
#define QV_DRIVER_NO_ANSWER (-3)
// Hands a PDF file to a queue. optionsJson is a JSON object of option names to texts. Returns the
// job id (> 0); 0 when the scheduler refused or the hand-over broke off, with its IPP status in
// *ippStatus (the job's fate is then unknown to the caller).
int32_t qv_driver_printer_submit_pdf(const char *queueName, const char *path, const char *title,
                                     const char *optionsJson, int32_t *ippStatus, char *message,
                                     int32_t messageSize);

#ifdef __cplusplus
}
#endif
