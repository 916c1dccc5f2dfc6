// Reading JSON text with exact numbers against Qt's reader, on a stored tag layout of 50 elements
// with unknown keys, and reading and writing that layout back; and what the API client adds to
// the reading of an answer to keep the digits a double loses.

#include "core/ExactJsonNumbers.h"
#include "models/SettingsModels.h"

#include <QJsonDocument>
#include <QLocale>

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
        benchmark::DoNotOptimize(JSONValue::parse(text));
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
        benchmark::DoNotOptimize(TagLayout::parse(text).jsonString());
}
BENCHMARK(BM_LayoutParseAndWrite)->Unit(benchmark::kMicrosecond);

// An answer of about 100 KB as the service sends one: ids, counts, amounts (some written as other
// programs write doubles, 17 digits) and texts. `bigIds`: the ids have 20 digits.
QByteArray answerBytes(bool bigIds)
{
    QByteArray rows;
    for (int i = 0; rows.size() < 100 * 1024; ++i) {
        if (i)
            rows += ',';
        const QByteArray id = bigIds ? QByteArray("1234567890123456") + QByteArray::number(1000 + i)
                                     : QByteArray::number(171000000000000000LL + i);
        // Some sums come as the double's shortest text (0.1 + 0.2 as 0.30000000000000004).
        const double amount = i % 4 ? 9.5 + i % 7 : 0.1 * (i % 7) + 0.2;
        rows += R"({"id":)" + id + R"(,"orderNumber":)" + QByteArray::number(i) + R"(,"orderAmounts":)" +
                QByteArray::number(amount, 'g', QLocale::FloatingPointShortest) +
                R"(,"orderName":"买家)" + QByteArray::number(i) + R"(","createdTime":"2026-01-01 12:00:00",)" +
                R"("danmuContent":"要 3 号 \"加急\"","isBackList":false,"danmuTemplateIds":[)" + id + "]}";
    }
    return R"({"code":200,"msg":"ok","success":true,"data":{"total":)" + QByteArray::number(rows.count('{')) +
           R"(,"list":[)" + rows + "]}}";
}

// Before: Qt's reading alone.
void BM_AnswerQtReading(benchmark::State &state)
{
    const QByteArray body = answerBytes(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_AnswerQtReading)->Unit(benchmark::kMicrosecond);

// Now, for an ordinary answer: Qt's reading and the look at the number tokens.
void BM_AnswerQtReadingAndDigitCheck(benchmark::State &state)
{
    const QByteArray body = answerBytes(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
        benchmark::DoNotOptimize(ExactJsonNumbers::mayLoseDigits(body));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_AnswerQtReadingAndDigitCheck)->Unit(benchmark::kMicrosecond);

void BM_AnswerDigitCheckAlone(benchmark::State &state)
{
    const QByteArray body = answerBytes(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ExactJsonNumbers::mayLoseDigits(body));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_AnswerDigitCheckAlone)->Unit(benchmark::kMicrosecond);

// Before, for an answer whose ids a double cannot hold: Qt's reading alone.
void BM_AnswerWithLostDigitsQtReading(benchmark::State &state)
{
    const QByteArray body = answerBytes(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_AnswerWithLostDigitsQtReading)->Unit(benchmark::kMicrosecond);

// Now: Qt's reading, the look, the second reading and the placeholders.
void BM_AnswerWithLostDigits(benchmark::State &state)
{
    const QByteArray body = answerBytes(true);
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!ExactJsonNumbers::mayLoseDigits(body))
            state.SkipWithError("no number found that loses digits");
        benchmark::DoNotOptimize(
            ExactJsonNumbers::mark(body, document.object().value(QStringLiteral("data")), QStringLiteral("data")));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_AnswerWithLostDigits)->Unit(benchmark::kMicrosecond);
} // namespace
