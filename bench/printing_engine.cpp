// One 100 × 150 mm label at 203 dpi with ten text elements and a barcode picture, into each
// language and output mode; a page already drawn into ESC/POS; one 40-character CJK line; and a
// label of ten lines holding 120 CJK characters, cold (never drawn before, as new viewers' names
// bring) and warm (drawn before); whether a name draws anything, for a character never asked
// before and for one asked before.

#include "BenchMain.h"
#include "platform/TextInk.h"
#include "printing/PrintEngine.h"
#include "printing/orderlabel/OrderLabelRenderer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {
ResolvedPrintJobV3 sampleJob()
{
    ResolvedPrintJobV3 job;
    job.jobId = QStringLiteral("bench");
    job.fontAssetVersion = QStringLiteral("noto-cjk-1");
    job.label.widthUm = 100000;
    job.label.heightUm = 150000;
    for (int i = 0; i < 10; ++i) {
        ResolvedPrintElementV3 e;
        e.id = QStringLiteral("t%1").arg(i);
        e.type = QStringLiteral("TEXT");
        e.text = QStringLiteral("买家昵称 小鹿 %1 号 · Order 6917664065710141345").arg(i);
        e.xUm = 4000;
        e.yUm = 4000 + i * 10000;
        e.fontSizeUm = 3500;
        e.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
        job.elements.append(e);
    }
    const OrderMonochromeCanvas bars = OrderLabelRenderer::barcode(QStringLiteral("6917664065710141345"), 720, 128);
    ResolvedPrintElementV3 code;
    code.id = QStringLiteral("barcode");
    code.type = QStringLiteral("LOCAL_BITMAP");
    code.xUm = 5000;
    code.yUm = 110000;
    code.fontSizeUm = 1000;
    code.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    code.localBitmap = bars.bitmap();
    job.elements.append(code);
    return job;
}

void encodeLabel(benchmark::State &state)
{
    const ResolvedPrintJobV3 job = sampleJob();
    PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage(state.range(0)), 203);
    profile.outputMode = PrinterOutputMode(state.range(1));
    const PrintEngine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.encode(job, profile).bytes.size());
}
BENCHMARK(encodeLabel)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->ArgNames({"language", "mode"})->Unit(benchmark::kMillisecond);

// A page already drawn (800 × 1200 dots, text-like ink on a fifth of it) into ESC/POS raster.
void encodePreparedPageEscPos(benchmark::State &state)
{
    ResolvedPrintJobV3 job = sampleJob();
    std::vector<uint8_t> pixels(800 * 1200, 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i * 2654435761u >> 7) % 5 == 0;
    ResolvedPrintElementV3 page = job.elements.last();
    page.id = QStringLiteral("page");
    page.xUm = 0;
    page.yUm = 0;
    page.localBitmap = MonochromeBitmap(800, 1200, 0, 0, std::move(pixels));
    job.elements = {page};
    const PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage::escPos, 203);
    const PrintEngine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.encode(job, profile).bytes.size());
}
BENCHMARK(encodePreparedPageEscPos)->Unit(benchmark::kMillisecond);

void rasterizeCjkLine(benchmark::State &state)
{
    const TextBitmapRasterizer rasterizer;
    const QString line = QStringLiteral("纯手工穿戴甲美甲夏季款含工具包与胶水猫眼显白上海市松江区请发短款包装请仔细检查谢谢");
    for (auto _ : state)
        benchmark::DoNotOptimize(rasterizer.rasterize(line.left(40), 28, false, false).width());
}
BENCHMARK(rasterizeCjkLine)->Unit(benchmark::kMillisecond);

// Ten text lines of twelve CJK characters each, taken in turn from the unified ideographs from
// `first` on; past the block's end the font size moves up by one so every glyph is still new.
ResolvedPrintJobV3 cjkLabel(int first)
{
    constexpr int kBlockStart = 0x4E00, kBlockSize = 0x9FFF - 0x4E00 + 1, kPerLine = 12;
    ResolvedPrintJobV3 job = sampleJob();
    job.elements.removeLast();
    for (int i = 0; i < job.elements.size(); ++i) {
        QString text;
        for (int k = 0; k < kPerLine; ++k) {
            const int n = first + i * kPerLine + k;
            text += QChar(char16_t(kBlockStart + n % kBlockSize));
        }
        job.elements[i].text = text;
        job.elements[i].fontSizeUm = 3500 + 125 * (first / kBlockSize);
    }
    return job;
}

void encodeCjkLabel(benchmark::State &state)
{
    const bool cold = state.range(0) == 1;
    PrinterProfile profile = PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203);
    const PrintEngine engine;
    static int next = 0;
    const ResolvedPrintJobV3 warm = cjkLabel(0);
    engine.encode(warm, profile);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            next += 120;
            const ResolvedPrintJobV3 job = cjkLabel(120 + next);
            state.ResumeTiming();
            benchmark::DoNotOptimize(engine.encode(job, profile).bytes.size());
        } else {
            benchmark::DoNotOptimize(engine.encode(warm, profile).bytes.size());
        }
    }
}
BENCHMARK(encodeCjkLabel)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond);

// Whether a value draws anything, the check every text element and viewer name passes: a name
// led by a character never asked before (cold: the face lays it out once) and one asked before.
void textInkOfAName(benchmark::State &state)
{
    const bool cold = state.range(0) == 1;
    static char32_t next = 0x4E00;
    const QString warm = QStringLiteral("\u3164\u5C0F\u660E \U000E0041");
    (void)TextInk::drawsNothing(warm);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            const QString name = QString::fromUcs4(&next, 1) + QStringLiteral("\u660E");
            next = next >= 0x9FFF ? 0x4E00 : next + 1;
            state.ResumeTiming();
            benchmark::DoNotOptimize(TextInk::drawsNothing(name));
        } else {
            benchmark::DoNotOptimize(TextInk::drawsNothing(warm));
        }
    }
}
BENCHMARK(textInkOfAName)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchMain<QGuiApplication>(argc, argv);
}
