// Facebook gateway packets handled per second on one core, from the raw WebSocket message to
// the emitted comment: a type-13 packet of 20 distinct comments, split, decoded, each comment
// read and checked against a full seen set. Target: at least 5,000 packets a second.
#include "FacebookCompactWriter.h"
#include "capture/facebook/FacebookLocalLiveReceiver.h"
#include "capture/facebook/FacebookProtocol.h"

#include "BenchMain.h"

static void gatewayPacketToComments(benchmark::State &state)
{
    const QString video = QStringLiteral("1234567890123456");
    const qint64 created = 1'700'000'100;
    QList<QByteArray> packets;
    int number = 1;
    for (int p = 0; p < 1'024; ++p) {
        QList<FacebookCompactWriter::Comment> comments;
        for (int i = 0; i < 20; ++i, ++number) {
            FacebookCompactWriter::Comment c;
            c.video = video;
            c.number = QString::number(900'000'000 + number);
            c.authorID = QString::number(100'000'000'000 + number % 5'003);
            c.name = QStringLiteral("Buyer ") + QString::number(number % 5'003);
            c.text = QStringLiteral("+1 size M colour ") + QString::number(number);
            c.createdTime = created;
            comments.append(c);
        }
        packets.append(FacebookCompactWriter::commentPacket(comments, p + 1, false, true));
    }
    // 1,024 × 20 ids cycle through more ids than the set keeps, so it stays full and every
    // comment is new when its packet comes round again.
    FacebookSeenComments seen;
    const QDateTime boundary = QDateTime::fromSecsSinceEpoch(created - 60, Qt::UTC);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(created + 60, Qt::UTC);
    qsizetype index = 0;
    qint64 emitted = 0;
    for (auto _ : state) {
        const FacebookProtocol::Packet packet = FacebookProtocol::response(packets.at(index));
        index = (index + 1) % packets.size();
        for (const QJsonObject &object : packet.data) {
            LocalLiveComment comment = FacebookProtocol::comment(object, video, boundary, now);
            comment.canPrint = !comment.initial && !comment.userID.isEmpty() && !comment.userName.isEmpty();
            if (seen.insert(comment.id))
                ++emitted;
        }
        benchmark::DoNotOptimize(packet.transportAck);
    }
    state.counters["packets/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["emitted"] = double(emitted);
}
BENCHMARK(gatewayPacketToComments);
int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
