// One Shopee chat-room poll answer of 500 messages, from the body bytes to emitted comments:
// parsed, checked, de-duplicated against a full set of 4,096 seen keys and handed to the run's
// emit function. Target: under 2 ms per answer on one core.
#include "BenchMain.h"
#include "FakeShopee.h"
#include "capture/LocalLiveHTTP.h"
#include "capture/shopee/ShopeeSession.h"
#include "core/HeapTuning.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {
constexpr int messagesPerAnswer = 500;

// Answers with ids that never repeat within the cycle, so every message is new when it comes.
QList<QByteArray> makeAnswers(int count)
{
    QList<QByteArray> answers;
    qint64 id = 8'100'000'000'000'000'000;
    for (int a = 0; a < count; ++a) {
        QList<QJsonObject> messages;
        for (int m = 0; m < messagesPerAnswer; ++m, ++id) {
            const int type = m % 10 == 9 ? 102 : 100 + m % 2; // some other types, skipped
            messages.append(FakeShopee::chatMessage(id, 900'000 + m % 97, QStringLiteral("买家 %1").arg(m % 97),
                                                    QStringLiteral("+1 尺码 M 颜色 %1").arg(m), type));
        }
        answers.append(QJsonDocument(FakeShopee::chatAnswer(1'700'000'000 + a, messages)).toJson(QJsonDocument::Compact));
    }
    return answers;
}
} // namespace

static void BM_ShopeePollAnswer(benchmark::State &state)
{
    const QList<QByteArray> answers = makeAnswers(32);
    ShopeeSeenKeys seen;
    for (int key = 0; seen.size() < ShopeeSeenKeys::capacity; ++key)
        seen.insert(QStringLiteral("old-%1").arg(key));
    qint64 emitted = 0;
    const LocalLiveEmit emitUpdate = [&emitted](const LocalLiveUpdate &update) { emitted += update.comment.text.size(); };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qsizetype next = 0;
    for (auto _ : state) {
        const QByteArray &body = answers[next++ % answers.size()];
        const QJsonObject answer = LocalLiveHTTP::json(body, 200);
        const auto read = ShopeeChatPoll::read(answer, 0, seen, false, now);
        for (const LocalLiveComment &comment : read.comments)
            emitUpdate(LocalLiveUpdate::makeComment(comment));
        benchmark::DoNotOptimize(emitted);
    }
    state.SetItemsProcessed(state.iterations() * messagesPerAnswer);
}
BENCHMARK(BM_ShopeePollAnswer)->Unit(benchmark::kMicrosecond);

// As the application runs it: see HeapTuning.
int main(int argc, char **argv)
{
    HeapTuning::keepTopPadding();
    return runBenchmarks(argc, argv);
}
