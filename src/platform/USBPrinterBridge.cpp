// The USB half of the native printer bridge, over libusb-1.0. Every call starts its own libusb
// context, so nothing is shared between calls and the functions are reentrant.

#include "platform/PrinterBridge.h"
#include "platform/PrinterBridgeMessage.h"
#include "platform/UsbPrinterSupport.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringDecoder>

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The USB class code by which an interface declares itself a printer; other interfaces of the same
// device are passed over.
constexpr uint8_t kPrinterClass = 7;
// Also the length asked for in the control transfer, so it has to fit that request's 16-bit length
// field.
constexpr int kDeviceIdBufferSize = 2048;
constexpr unsigned kDeviceIdTimeoutMs = 2000;
const QString kProbeAction = QStringLiteral("连接 USB 打印机");
const QString kOpenAction = QStringLiteral("打开 USB 打印机");
const QString kWriteAction = QStringLiteral("写入 USB 打印机");
const QString kListAction = QStringLiteral("读取 USB 设备");
const QString kListContextFailed = QStringLiteral("创建 USB 枚举条件失败");
const QString kPrinterGone = QStringLiteral("USB 打印机不存在或已断开");
const QString kNoData = QStringLiteral("打印数据不能为空");
const QString kNoBulkOut = QStringLiteral("USB 打印机没有可写入的 Bulk OUT 端点");
const QString kDefaultProduct = QStringLiteral("USB 标签打印机");
const QString kListNotEncoded = QStringLiteral("生成 USB 打印机列表失败");

void setError(char *message, int32_t size, const QString &text) { qvWriteMessage(message, size, text.toUtf8()); }

// unique_ptr skips its deleter on null, which matters here: libusb_exit(nullptr) would act on
// libusb's default context.
struct ContextCloser {
    void operator()(libusb_context *context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextCloser>;

// Owns the array and one reference on each device in it, which the 1 below gives back. Device
// pointers copied out of the list are borrowed, so the list has to live until they have been
// opened. `count` plays no part in the freeing.
struct DeviceList {
    libusb_device **devices = nullptr;
    ssize_t count = 0;
    ~DeviceList()
    {
        if (devices)
            libusb_free_device_list(devices, 1);
    }
};

struct ConfigCloser {
    void operator()(libusb_config_descriptor *config) const { libusb_free_config_descriptor(config); }
};
using Config = std::unique_ptr<libusb_config_descriptor, ConfigCloser>;

// One printer-class interface of a device.
struct PrinterInterface {
    libusb_device *device = nullptr;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t locationId = 0;
    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
    // In descriptor order; the write path uses the first. Empty when the interface offers no bulk
    // endpoint towards the device.
    std::vector<uint8_t> bulkOutEndpoints;
    uint8_t productStringIndex = 0;
    uint8_t vendorStringIndex = 0;
};

// Bus number in the top byte, then one nibble per port from the root, as the location ids the
// printer ids were first made of.
uint32_t locationIdFor(libusb_device *device)
{
    // libusb_get_port_numbers returns a negative code on failure; the loop then adds nothing and
    // only the bus number remains. Bus 1 with ports 2 and 4 gives 0x01000000 | 2 << 20 | 4 << 16 =
    // 0x01240000. Six nibbles fill the lower 24 bits, so a seventh port is left out.
    uint8_t ports[8] = {};
    const int depth = libusb_get_port_numbers(device, ports, int(sizeof ports));
    uint32_t location = uint32_t(libusb_get_bus_number(device)) << 24;
    for (int i = 0; i < depth && i < 6; ++i)
        location |= uint32_t(ports[i] & 0x0F) << (20 - 4 * i);
    return location;
}

// Callers get this text from the listing and hand it back to probe or write, where findPrinter()
// rebuilds and compares it, so both sides depend on the exact format. Vendor 0x1234, product
// 0x00AB, location 0x01240000, interface 0 gives "usb:1234:00AB:01240000:00". The location is part
// of it, so the same printer on another port has another id.
QString printerId(const PrinterInterface &p)
{
    return QString::asprintf("usb:%04X:%04X:%08X:%02X", p.vendorId, p.productId, p.locationId, p.interfaceNumber);
}

// Yields one entry for each printer-class interface, so a device with two of them appears twice,
// told apart by interface number. Only descriptors are read and no device is opened, so a printer
// in use elsewhere is still found. A device whose descriptors cannot be read is skipped without
// failing the rest.
std::vector<PrinterInterface> printerInterfaces(const DeviceList &list)
{
    std::vector<PrinterInterface> found;
    for (ssize_t i = 0; i < list.count; ++i) {
        libusb_device *device = list.devices[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0)
            continue;
        libusb_config_descriptor *raw = nullptr;
        // An unconfigured device has no active configuration; its first one is then read instead.
        if (libusb_get_active_config_descriptor(device, &raw) != 0 || !raw) {
            if (libusb_get_config_descriptor(device, 0, &raw) != 0 || !raw)
                continue;
        }
        Config config(raw);
        for (int n = 0; n < config->bNumInterfaces; ++n) {
            const libusb_interface &interface = config->interface[n];
            if (interface.num_altsetting < 1)
                continue;
            // Only the first alternate setting counts: the class, the endpoints and the setting
            // number sent with the device id request come from it.
            const libusb_interface_descriptor &alt = interface.altsetting[0];
            if (alt.bInterfaceClass != kPrinterClass)
                continue;
            PrinterInterface p;
            p.device = device;
            p.vendorId = descriptor.idVendor;
            p.productId = descriptor.idProduct;
            p.locationId = locationIdFor(device);
            p.interfaceNumber = alt.bInterfaceNumber;
            p.alternateSetting = alt.bAlternateSetting;
            p.productStringIndex = descriptor.iProduct;
            p.vendorStringIndex = descriptor.iManufacturer;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &endpoint = alt.endpoint[e];
                const bool out = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT;
                const bool bulk = (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
                if (out && bulk)
                    p.bulkOutEndpoints.push_back(endpoint.bEndpointAddress);
            }
            found.push_back(std::move(p));
        }
    }
    return found;
}

// An open device with its printer interface claimed; released and closed when it goes.
class OpenInterface {
public:
    OpenInterface() = default;
    OpenInterface(const OpenInterface &) = delete;
    OpenInterface &operator=(const OpenInterface &) = delete;
    // The interface has to be released while the handle is still open. After a failed claim
    // m_claimed is false and only the close is left to do.
    ~OpenInterface()
    {
        if (m_claimed)
            libusb_release_interface(m_handle, m_interface);
        if (m_handle)
            libusb_close(m_handle);
    }
    // 0 or a libusb error; exclusive use as the print path needs it.
    int open(const PrinterInterface &p)
    {
        int rc = libusb_open(p.device, &m_handle);
        if (rc != 0) {
            m_handle = nullptr;
            return rc;
        }
        // Lets libusb detach a kernel driver when the interface is claimed and attach it again on
        // release. The result is ignored because some platforms do not support this; a driver that
        // keeps the interface then shows as a failed claim below.
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
        rc = libusb_claim_interface(m_handle, p.interfaceNumber);
        if (rc != 0)
            return rc;
        m_claimed = true;
        m_interface = p.interfaceNumber;
        return 0;
    }
    libusb_device_handle *handle() const { return m_handle; }

private:
    libusb_device_handle *m_handle = nullptr;
    bool m_claimed = false;
    int m_interface = 0;
};

// The IEEE 1284 device id (printer class request GET_DEVICE_ID); empty when it cannot be read.
QString readDeviceId(const PrinterInterface &p)
{
    // The claim lasts only for this function, so the interface is free again before the device is
    // next opened. When another program holds the printer the claim fails and the id stays empty;
    // the printer is still listed.
    OpenInterface open;
    if (open.open(p) != 0)
        return {};
    QByteArray buffer(kDeviceIdBufferSize, '\0');
    // A class request to the interface, device to host. The index holds the interface number in
    // its high byte and the alternate setting in its low one: interface 1, setting 0 gives 0x0100.
    // A negative result needs no check here, since deviceIdText() takes anything below 2 as no
    // answer.
    const int received = libusb_control_transfer(
        open.handle(), 0xA1, 0, 0, uint16_t(p.interfaceNumber << 8 | p.alternateSetting),
        reinterpret_cast<unsigned char *>(buffer.data()), uint16_t(buffer.size()), kDeviceIdTimeoutMs);
    return UsbPrinterSupport::deviceIdText(buffer, received);
}

// Devices spell the same field in different ways; the order of the keys is the order of
// preference. Keys must be given in upper case, as parseDeviceId() stores them.
QString firstOf(const QMap<QString, QString> &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = map.value(QString::fromLatin1(key));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString stringDescriptor(libusb_device_handle *handle, uint8_t index)
{
    // Index 0 is how a USB descriptor says that it has no such string.
    if (!handle || !index)
        return {};
    unsigned char buffer[256] = {};
    const int length = libusb_get_string_descriptor_ascii(handle, index, buffer, int(sizeof buffer) - 1);
    if (length <= 0)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(buffer), length).trimmed();
}

// The device is opened only when the device id gave no model. Reading string descriptors needs no
// claimed interface, so this can work where readDeviceId() failed on a busy printer. If the open
// fails too, both texts stay empty and printerName() falls back to its default product name.
QString entryName(const PrinterInterface &p, const QString &manufacturer, const QString &model)
{
    QString product;
    QString vendor;
    libusb_device_handle *handle = nullptr;
    if (model.isEmpty() && libusb_open(p.device, &handle) == 0) {
        product = stringDescriptor(handle, p.productStringIndex);
        vendor = stringDescriptor(handle, p.vendorStringIndex);
        libusb_close(handle);
    }
    return UsbPrinterSupport::printerName(manufacturer, model, vendor, product, p.vendorId, p.productId);
}

// The result points into `printers`, so that vector must stay alive and unchanged while it is
// used. A null or empty id matches nothing.
const PrinterInterface *findPrinter(const std::vector<PrinterInterface> &printers, const char *id)
{
    if (!id || !*id)
        return nullptr;
    const QString wanted = QString::fromUtf8(id);
    for (const PrinterInterface &p : printers) {
        if (printerId(p) == wanted)
            return &p;
    }
    return nullptr;
}

// On failure `context` stays empty and the libusb code is returned for the caller to translate.
int startContext(Context &context)
{
    libusb_context *raw = nullptr;
    const int rc = libusb_init(&raw);
    if (rc == 0)
        context.reset(raw);
    return rc;
}

// A printer found by id with its interface claimed; members go in reverse, the interface first.
struct OpenedPrinter {
    // The context has to outlive the device list and the open handle, so it must stay declared
    // before them. `printer` points into `printers`, which must not change once it is set.
    Context context;
    DeviceList list;
    std::vector<PrinterInterface> printers;
    const PrinterInterface *printer = nullptr;
    OpenInterface open;
};

// Fills `opened` step by step and stops at the first failure; what was acquired by then is given
// back when the caller's object goes. `message` is written only on failure. `action` begins the
// text of a libusb failure, so probe and write can word theirs differently.
int32_t openPrinter(OpenedPrinter &opened, const char *printerId, const QString &action, char *message,
                    int32_t messageSize)
{
    int rc = startContext(opened.context);
    if (rc != 0) {
        const int32_t status = UsbPrinterSupport::statusForLibusbError(rc);
        setError(message, messageSize, UsbPrinterSupport::failureMessage(action, status, rc));
        return status;
    }
    // A negative count is an error code. Taken as 0 it leaves nothing to search, so a failed
    // listing is reported as a missing printer.
    opened.list.count = std::max<ssize_t>(0, libusb_get_device_list(opened.context.get(), &opened.list.devices));
    opened.printers = printerInterfaces(opened.list);
    opened.printer = findPrinter(opened.printers, printerId);
    if (!opened.printer) {
        setError(message, messageSize, kPrinterGone);
        return QV_STATUS_NO_DEVICE;
    }
    rc = opened.open.open(*opened.printer);
    if (rc != 0) {
        const int32_t status = UsbPrinterSupport::statusForLibusbError(rc);
        setError(message, messageSize, UsbPrinterSupport::failureMessage(action, status, rc));
        return status;
    }
    return QV_STATUS_OK;
}
} // namespace

namespace UsbPrinterSupport {

QString deviceIdText(const QByteArray &answer, int received)
{
    if (received < 2 || answer.size() < 2)
        return {};
    // The declared length includes its own two bytes: 00 0B followed by "MDL:X200;" declares 11
    // and yields 9 characters of text. The smallest of the three lengths wins, so a device that
    // declares more than it sent adds none of the buffer's zero filling.
    const int declared = (uint8_t(answer[0]) << 8) | uint8_t(answer[1]);
    const int length = std::min({declared, received, int(answer.size())});
    if (length < 3)
        return {};
    QByteArray text = answer.mid(2, length - 2);
    while (!text.isEmpty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.chop(1);
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. The decoding runs when its result is stored as a QString, so hasError() has to be
    // asked after that line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(text);
    if (utf8.hasError())
        decoded = QString::fromLatin1(text);
    return decoded;
}

QMap<QString, QString> parseDeviceId(const QString &text)
{
    QMap<QString, QString> map;
    if (text.isEmpty())
        return map;
    const QStringList parts = text.split(u';');
    for (const QString &part : parts) {
        // Only the first colon separates, so a value may contain more of them. "mdl : X2" is
        // stored as MDL with the value X2. Parts without a colon, a key or a value are dropped, so
        // an empty repeat does not erase an earlier value.
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = part.left(colon).trimmed().toUpper();
        const QString value = part.mid(colon + 1).trimmed();
        if (!key.isEmpty() && !value.isEmpty())
            map.insert(key, value);
    }
    return map;
}

QString printerName(const QString &manufacturer, const QString &model, const QString &vendorText,
                    const QString &productText, uint16_t vendorId, uint16_t productId)
{
    // The manufacturer is put in front only when the model does not already contain it, in any
    // case: "AB" and "X200" give "AB X200", while "ab X200" stays as it is.
    if (!model.isEmpty()) {
        if (!manufacturer.isEmpty() && !model.contains(manufacturer, Qt::CaseInsensitive))
            return manufacturer + u' ' + model;
        return model;
    }
    const QString product = productText.isEmpty() ? kDefaultProduct : productText;
    const QString base = !vendorText.isEmpty() && !product.contains(vendorText, Qt::CaseInsensitive)
        ? vendorText + u' ' + product
        : product;
    // A USB product text, and the default name even more, may be shared by different models, so
    // the vendor and product ids are added to tell them apart.
    return base + QString::asprintf("（%04X:%04X）", vendorId, productId);
}

// Keeps libusb's codes out of the bridge's interface. BUSY and NO_DEVICE matter most, as
// failureMessage() has a text of its own for the statuses they become; a code without a case ends
// as the general error.
int32_t statusForLibusbError(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS: return QV_STATUS_OK;
    case LIBUSB_ERROR_BUSY: return QV_STATUS_EXCLUSIVE_ACCESS;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return QV_STATUS_NO_DEVICE;
    case LIBUSB_ERROR_ACCESS: return QV_STATUS_NOT_PRIVILEGED;
    case LIBUSB_ERROR_TIMEOUT: return QV_STATUS_TIMEOUT;
    case LIBUSB_ERROR_INVALID_PARAM: return QV_STATUS_BAD_ARGUMENT;
    case LIBUSB_ERROR_OVERFLOW: return QV_STATUS_OVERRUN;
    case LIBUSB_ERROR_PIPE: return QV_STATUS_NOT_RESPONDING;
    case LIBUSB_ERROR_INTERRUPTED: return QV_STATUS_ABORTED;
    case LIBUSB_ERROR_NO_MEM: return QV_STATUS_NO_MEMORY;
    case LIBUSB_ERROR_NOT_SUPPORTED: return QV_STATUS_UNSUPPORTED;
    case LIBUSB_ERROR_IO: return QV_STATUS_IO_ERROR;
    default: return QV_STATUS_ERROR;
    }
}

QString failureMessage(const QString &action, int32_t status, int libusbError)
{
    if (status == QV_STATUS_EXCLUSIVE_ACCESS)
        return action + QStringLiteral("失败：USB 打印机正被其他程序占用，请关闭浏览器中的打印机连接后重试");
    if (status == QV_STATUS_NO_DEVICE)
        return action + QStringLiteral("失败：USB 打印机已断开");
    // Zero means that no libusb call caused the failure, so there is no cause to look up. The cast
    // prints a negative status as its eight-digit two's complement form.
    const char *cause = libusbError ? libusb_strerror(libusbError) : nullptr;
    return action + QStringLiteral("失败：") + QString::fromUtf8(cause ? cause : "unknown USB error")
        + QString::asprintf("（0x%08X）", uint32_t(status));
}

// Each chunk gets the full time-out, so a long write may take many times 15 seconds before it
// fails. 40000 bytes go out as 16384, 16384 and 7232. On success `message` is left untouched.
int32_t writeInChunks(const Transfer &transfer, const uint8_t *bytes, uint32_t count, uint32_t *written,
                      char *message, int32_t messageSize)
{
    if (written)
        *written = 0;
    if (!bytes || count == 0) {
        setError(message, messageSize, kNoData);
        return QV_STATUS_BAD_ARGUMENT;
    }
    uint32_t sent = 0;
    while (sent < count) {
        const uint32_t length = std::min(kChunkSize, count - sent);
        int transferred = 0;
        // libusb uses one signature for both directions and so takes a non-const buffer; an OUT
        // transfer only reads from it.
        const int rc = transfer(const_cast<unsigned char *>(bytes + sent), int(length), &transferred, kChunkTimeoutMs);
        // A time-out may still have moved part of the chunk; those bytes reached the printer.
        const uint32_t took = uint32_t(std::clamp(transferred, 0, int(length)));
        sent += took;
        // Stored before the error checks, so the caller also learns how far a failed write got. If
        // 20000 bytes are sent and the second chunk of 3616 times out after 1000, *written is
        // 17384.
        if (written)
            *written = sent;
        // Tested before the short-chunk case, so that a time-out or a disconnection keeps its own
        // status instead of becoming a general I/O error.
        if (rc != 0) {
            const int32_t status = statusForLibusbError(rc);
            setError(message, messageSize, failureMessage(kWriteAction, status, rc));
            return status;
        }
        if (took < length) {
            // A short chunk without an error: the printer stopped taking data. No retry.
            setError(message, messageSize, failureMessage(kWriteAction, QV_STATUS_IO_ERROR, LIBUSB_ERROR_IO));
            return QV_STATUS_IO_ERROR;
        }
    }
    return QV_STATUS_OK;
}

} // namespace UsbPrinterSupport

// Returns a JSON array that the caller gives back through qv_usb_printer_free(). Null means
// failure, with the reason in `message`; having no printer is not a failure and gives an empty
// array.
extern "C" char *qv_usb_printer_copy_json(char *message, int32_t messageSize)
{
    Context context;
    const int rc = startContext(context);
    if (rc != 0) {
        setError(message, messageSize, kListContextFailed);
        return nullptr;
    }
    DeviceList list;
    list.count = libusb_get_device_list(context.get(), &list.devices);
    if (list.count < 0) {
        // Here the count carries the libusb error code. It is moved out so that the list does not
        // keep a negative count.
        const int error = int(list.count);
        list.count = 0;
        setError(message, messageSize,
                 UsbPrinterSupport::failureMessage(kListAction, UsbPrinterSupport::statusForLibusbError(error), error));
        return nullptr;
    }
    struct Entry {
        QString name;
        QJsonObject json;
    };
    std::vector<Entry> entries;
    for (const PrinterInterface &p : printerInterfaces(list)) {
        // This briefly claims the printer and may wait up to the device id time-out for each one,
        // so the listing can be slow with a printer that does not answer.
        const QString deviceId = readDeviceId(p);
        const auto fields = UsbPrinterSupport::parseDeviceId(deviceId);
        const QString manufacturer = firstOf(fields, {"MFG", "MANUFACTURER"});
        const QString model = firstOf(fields, {"MDL", "MODEL"});
        const QString commandSet = firstOf(fields, {"CMD", "COMMAND SET", "COMMANDSET"});
        const QString name = entryName(p, manufacturer, model);
        entries.push_back({name, QJsonObject{
                                     {QStringLiteral("id"), printerId(p)},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("portName"), QString::asprintf("USB %04X:%04X · 端口 %08X", p.vendorId,
                                                                                    p.productId, p.locationId)},
                                     {QStringLiteral("ieee1284DeviceId"), deviceId},
                                     {QStringLiteral("manufacturer"), manufacturer},
                                     {QStringLiteral("model"), model},
                                     {QStringLiteral("commandSet"), commandSet},
                                 }});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so printers whose names compare equal, such as two of the same model, keep the order
    // in which libusb listed them.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry &a, const Entry &b) { return collator.compare(a.name, b.name) < 0; });
    QJsonArray array;
    for (const Entry &entry : entries)
        array.append(entry.json);
    char *text = qvCopyText(QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!text)
        setError(message, messageSize, kListNotEncoded);
    return text;
}

// Goes through the same open and claim as a write but sends no print data. The claim is given up
// on return, so success does not reserve the printer for a later write.
extern "C" int32_t qv_usb_printer_probe(const char *printerId, char *message, int32_t messageSize)
{
    OpenedPrinter opened;
    return openPrinter(opened, printerId, kProbeAction, message, messageSize);
}

extern "C" int32_t qv_usb_printer_write(const char *printerId, const uint8_t *bytes, uint32_t count, uint32_t *written,
                                        char *message, int32_t messageSize)
{
    if (written)
        *written = 0;
    // Checked before any USB work, so an empty job neither opens nor claims the printer. *written
    // is already 0 here, and stays so if opening fails.
    if (!bytes || count == 0) {
        setError(message, messageSize, kNoData);
        return QV_STATUS_BAD_ARGUMENT;
    }
    OpenedPrinter opened;
    const int32_t status = openPrinter(opened, printerId, kOpenAction, message, messageSize);
    if (status != QV_STATUS_OK)
        return status;
    const PrinterInterface *printer = opened.printer;
    // Such an interface can still be listed and probed; only writing needs the endpoint.
    if (printer->bulkOutEndpoints.empty()) {
        setError(message, messageSize, kNoBulkOut);
        return QV_STATUS_NOT_FOUND;
    }
    const uint8_t endpoint = printer->bulkOutEndpoints.front();
    // The handle belongs to `opened`, which outlives the transfer function below because
    // writeInChunks() finishes before this function returns.
    libusb_device_handle *handle = opened.open.handle();
    const UsbPrinterSupport::Transfer transfer = [handle, endpoint](unsigned char *data, int length, int *transferred,
                                                               unsigned timeoutMs) {
        return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeoutMs);
    };
    return UsbPrinterSupport::writeInChunks(transfer, bytes, count, written, message, messageSize);
}

// Takes the text returned by qv_usb_printer_copy_json(), once. Null is accepted, as std::free
// ignores it.
extern "C" void qv_usb_printer_free(char *text) { std::free(text); }
