/*
 * Draws order numbers as Code 128 barcodes and QR codes on a monochrome canvas. Each drawing
 * method checks the UTF-8 text, obtains the dark and light modules (from code128Modules() or from
 * libqrencode), and picks the largest whole number of dots per module that still leaves a quiet
 * zone. The symbol is then centred with the dots left over. Fewer than two dots per module ends in
 * an error instead of a drawing.
 */
#include "OrderLabelRenderer.h"

#include "printing/PrintEngineError.h"

#include <qrencode.h>

namespace {
// Bar and space widths of the 107 Code 128 symbols; the stop symbol has seven elements.
const char *const kCode128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// These values are also indexes into the pattern table, so its entries must keep their positions.
constexpr int kCodeB = 100, kCodeC = 99, kStartB = 104, kStartC = 105, kStop = 106;

// Returns 0 on a non-digit and also when `from` is at the end of the text.
qsizetype digitRun(const QByteArray &text, qsizetype from)
{
    qsizetype n = 0;
    while (from + n < text.size() && text[from + n] >= '0' && text[from + n] <= '9')
        ++n;
    return n;
}

const QString kBarcodeText = QStringLiteral("订单号需要 1–80 位可打印英文字母、数字或符号，才能生成条形码");
} // namespace

// Returns one entry per module, 1 for bar and 0 for space, without quiet zone. The text must hold
// only bytes 32 to 126, as barcode() ensures: a set B value is the byte minus 32 and later indexes
// the pattern table.
std::vector<uint8_t> OrderLabelRenderer::code128Modules(const QByteArray &text)
{
    // Symbol values: set C for long digit runs (order numbers are mostly digits), set B otherwise.
    std::vector<int> values;
    qsizetype i = 0;
    bool setC = false;
    const qsizetype leading = digitRun(text, 0);
    // Set C packs two digits into one symbol. "1234" and "12" start in C; "123" and "12A" start in
    // B.
    if (leading >= 4 || (leading == text.size() && leading >= 2 && leading % 2 == 0)) {
        setC = true;
        values.push_back(kStartC);
    } else {
        values.push_back(kStartB);
    }
    while (i < text.size()) {
        const qsizetype run = digitRun(text, i);
        if (setC) {
            if (run >= 2) {
                values.push_back((text[i] - '0') * 10 + (text[i + 1] - '0'));
                i += 2;
                continue;
            }
            // Fewer than two digits remain here, so no pair can be formed. Nothing is consumed:
            // "12345" gives 12, 34, the switch to B, and then 5 on the next pass.
            values.push_back(kCodeB);
            setC = false;
            continue;
        }
        const bool atEnd = i + run == text.size();
        // Switching costs a symbol, so it takes six digits, or four at the end. An odd run first
        // gives up one digit in set B to leave whole pairs: "A12345" becomes A, 1, the switch to
        // C, 23, 45.
        if (run >= 6 || (atEnd && run >= 4)) {
            if (run % 2 == 1) {
                values.push_back(text[i] - 32);
                ++i;
            }
            values.push_back(kCodeC);
            setC = true;
            continue;
        }
        values.push_back(text[i] - 32);
        ++i;
    }
    // The start symbol counts once and each later one times its position. For "1234": 105 + 1·12 +
    // 2·34 = 185, and 185 mod 103 = 82.
    qint64 checksum = values.front();
    for (size_t k = 1; k < values.size(); ++k)
        checksum += qint64(k) * values[k];
    values.push_back(int(checksum % 103));
    values.push_back(kStop);

    std::vector<uint8_t> modules;
    for (const int value : values) {
        bool bar = true;
        // Each pattern digit is a run length, alternating from a bar: "212222" spans 11 modules,
        // the stop symbol 13.
        for (const char *w = kCode128Patterns[value]; *w; ++w, bar = !bar)
            modules.insert(modules.end(), size_t(*w - '0'), bar ? 1 : 0);
    }
    return modules;
}

OrderMonochromeCanvas OrderLabelRenderer::barcode(const QString &text, qint64 width, qint64 height)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 80)
        throw PrintEngineError::invalidJob(kBarcodeText);
    // The cast matters where char is signed: bytes of non-ASCII characters then compare as 128 and
    // above and are refused.
    for (const char c : bytes)
        if (uchar(c) < 32 || uchar(c) > 126)
            throw PrintEngineError::invalidJob(kBarcodeText);
    const std::vector<uint8_t> modules = code128Modules(bytes);
    const qint64 w0 = qint64(modules.size());
    // The 20 extra modules reserve ten blank ones per side. "1234" has 57 modules; on 400 dots
    // that gives 400 / 77 = 5 dots each, starting at (400 - 285) / 2 = 57.
    const qint64 u = width / (w0 + 20);
    if (u < 2)
        throw PrintEngineError::invalidJob(QStringLiteral("条形码宽度不足以清晰打印当前订单号，请增加宽度"));
    const qint64 ox = (width - w0 * u) / 2;
    // Leaves a blank strip above and below the bars: a tenth of the height, at most two modules.
    const qint64 v = height < 0 ? 0 : std::min(height / 10, 2 * u);
    OrderMonochromeCanvas canvas = OrderMonochromeCanvas::blank(width, std::max<qint64>(0, height));
    for (qint64 x = 0; x < w0; ++x)
        if (modules[size_t(x)])
            canvas.fill(ox + x * u, v, ox + x * u + u, height - v);
    return canvas;
}

OrderMonochromeCanvas OrderLabelRenderer::qrCode(const QString &text, qint64 width, qint64 height)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 128)
        throw PrintEngineError::invalidJob(QStringLiteral("订单号为空或二维码内容过长"));
    // Version 0 lets the library choose the smallest symbol that fits. The result belongs to this
    // method until QRcode_free().
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        throw PrintEngineError::rasterizationFailed(QStringLiteral("二维码生成失败"));
    const qint64 n = code->width;
    std::vector<uint8_t> dark(size_t(n * n));
    // Only the lowest bit of each byte is the module's colour. Copying the bits out lets the
    // symbol be freed before the size check, which may throw.
    for (qint64 k = 0; k < n * n; ++k)
        dark[size_t(k)] = code->data[k] & 1;
    QRcode_free(code);
    // Four blank modules per side: a 21-module symbol on 120 dots gets 120 / 29 = 4 dots each.
    const qint64 u = std::min(width, height) / (n + 8);
    if (u < 2)
        throw PrintEngineError::invalidJob(QStringLiteral("二维码尺寸不足，请增加至至少 15 mm"));
    const qint64 ox = (width - n * u) / 2;
    const qint64 oy = (height - n * u) / 2;
    OrderMonochromeCanvas canvas = OrderMonochromeCanvas::blank(width, height);
    for (qint64 y = 0; y < n; ++y)
        for (qint64 x = 0; x < n; ++x)
            if (dark[size_t(y * n + x)])
                canvas.fill(ox + x * u, oy + y * u, ox + x * u + u, oy + y * u + u);
    return canvas;
}
