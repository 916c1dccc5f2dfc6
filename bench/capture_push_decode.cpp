// Push frames decoded per second, from the raw WebSocket message to comment records: a gzip
// frame of 20 chat messages with distinct users and 64-bit ids (about 1 KB). Target: 30,000/s.
#include "capture/tiktok/TikTokPushDecoder.h"
#include "FakeTikTok.h"

#include "BenchMain.h"

namespace {
// Varied text, so the frame compresses like real chat rather than like a repeated pattern.
QString noise(quint64 &seed, int length)
{
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ0123456789_";
    QString text;
    for (int i = 0; i < length; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        text.append(QLatin1Char(alphabet[(seed >> 33) % (sizeof(alphabet) - 1)]));
    }
    return text;
}

QList<QByteArray> makeFrames(int count)
{
    QList<QByteArray> frames;
    quint64 seed = 42;
    quint64 id = 7'300'000'000'000'000'000ull;
    for (int f = 0; f < count; ++f) {
        QList<FakeTikTokChat> chats;
        for (int i = 0; i < 20; ++i, ++id) {
            FakeTikTokChat chat;
            chat.messageId = id;
            chat.roomId = 7'123'456'789'012'345ull;
            chat.userId = 6'800'000'000'000'000'000ull + id % 1'000'003;
            chat.nickname = QStringLiteral("买家 ") + noise(seed, 6);
            chat.handle = noise(seed, 12);
            chat.text = QStringLiteral("+1 尺码 M ") + noise(seed, 12);
            chats.append(chat);
        }
        frames.append(FakeTikTok::chatFrame(chats, true, quint64(f + 1), QByteArray("internal_ext:cursor")));
    }
    return frames;
}
} // namespace

static void pushFrameToComments(benchmark::State &state)
{
    // 256 frames × 20 ids cycle through more ids than the de-duplication keeps, so every
    // comment is new each time its frame comes round again.
    const QList<QByteArray> frames = makeFrames(256);
    TikTokDedupState dedup;
    LocalLiveRoom room;
    room.state = LocalLiveRoom::LiveState::live;
    int acknowledgements = 0;
    qint64 comments = 0;
    qsizetype next = 0;
    const auto sendAck = [](const QByteArray &frame) { return !frame.isEmpty(); };
    const LocalLiveEmit collect = [&comments](const LocalLiveUpdate &update) {
        comments += update.kind == LocalLiveUpdate::Kind::comment;
        benchmark::DoNotOptimize(update.comment.text.constData());
    };
    for (auto _ : state) {
        const QByteArray &frame = frames[next];
        next = (next + 1) % frames.size();
        TikTokPushDecoder::process(frame, room, 7'123'456'789'012'345ull, dedup, sendAck, acknowledgements, collect);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes/frame"] = double(frames.first().size());
    state.counters["comments/frame"] = double(comments) / double(state.iterations());
}
BENCHMARK(pushFrameToComments);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
