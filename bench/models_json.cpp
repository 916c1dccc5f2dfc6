// Reading JSON text with exact numbers against Qt's reader, on a stored tag layout of 50 elements
// with unknown keys, and reading and writing that layout back.

#include "models/NativeSettingsModels.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {
QString layoutText()
{
    QString elements;
    for (int i = 0; i < 50; ++i) {
        if (i)
            elements += u',';
        elements += QStringLiteral(R"({"tagElementType":"CUSTOM_TEXT","elementKey":"价格%1","elementValue":"9.9",)"
                                   R"("x":0.%1,"y":0.5,"fontSize":24,"bond":false,"mirrorImage":false,"align":"left",)"
                                   R"("color":"#000","serial":1234567890123456789%1})")
                        .arg(i);
    }
    return QStringLiteral(R"({"tagWidth":100,"tagHeight":150,"dpi":203,"instructionType":"TSPL","rotate":0,)"
                          R"("desktopOutputMode":"WHOLE_PAGE","future":{"ids":[12345678901234567890,2.50]},"elements":[)") +
           elements + QStringLiteral("]}");
}

void BM_ExactJsonParse(benchmark::State &state)
{
    const QString text = layoutText();
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeJSONValue::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ExactJsonParse)->Unit(benchmark::kMicrosecond);

void BM_QtJsonParse(benchmark::State &state)
{
    const QString text = layoutText();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text.toUtf8()));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_QtJsonParse)->Unit(benchmark::kMicrosecond);

void BM_LayoutParseAndWrite(benchmark::State &state)
{
    const QString text = layoutText();
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeTagLayout::parse(text).jsonString());
}
BENCHMARK(BM_LayoutParseAndWrite)->Unit(benchmark::kMicrosecond);
} // namespace
