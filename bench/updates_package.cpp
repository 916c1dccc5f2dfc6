// Validating a downloaded 200 MB update package from a warm file: its size, its SHA-256 digest
// in 1 MiB chunks and its Ed25519 signature. Targets: under 0.4 s on one core; while the update
// service validates it off the UI thread, a UI-thread timer never waits more than 16 ms and the
// process's resident memory grows by less than 8 MiB.

#include "BenchMain.h"
#include "FakeUpdateFeed.h"
#include "core/CoroutineLambda.h"
#include "updates/AppUpdateService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {
constexpr qint64 packageBytes = 200LL * 1000 * 1000;

struct Package {
    QTemporaryDir folder;
    QString path;
    AppUpdateRelease release;

    Package()
    {
        path = folder.filePath(QStringLiteral("NimbrelClientMac-bench.deb"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // A package's head (its control data declares 2.4.0-118), then sample bytes up to the size.
        const QByteArray head = FakeUpdateFeed::debianPackage(QStringLiteral("2.4.0"), QStringLiteral("118"));
        file.write(head);
        const QByteArray block = FakeUpdateFeed::samplePackage(1024 * 1024, 3);
        for (qint64 written = head.size(); written < packageBytes; written += block.size())
            file.write(block.constData(), std::min<qint64>(block.size(), packageBytes - written));
        file.close();
        // Reading it once leaves it in the page cache: the figures are for a warm file.
        const QByteArray digest = AppUpdatePackage::sha256Digest(path);
        QFile signature(path + QStringLiteral(".sig"));
        signature.open(QIODevice::WriteOnly);
        signature.write(FakeUpdateFeed::publisherSignatureOfDigest(digest));
        release.version = QStringLiteral("2.4.0");
        release.build = QStringLiteral("118");
        release.sha256 = QString::fromLatin1(digest.toHex());
        release.size = packageBytes;
    }
};

Package &package()
{
    static Package shared;
    return shared;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Size, digest and signature on the calling thread: what one core does.
void BM_ValidatePackageOneCore(benchmark::State &state)
{
    Package &p = package();
    const QByteArray key = Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey();
    QFile signatureFile(p.path + QStringLiteral(".sig"));
    signatureFile.open(QIODevice::ReadOnly);
    const QByteArray signature = signatureFile.readAll();
    for (auto _ : state) {
        const bool sized = QFileInfo(p.path).size() == *p.release.size;
        const QByteArray digest = AppUpdatePackage::sha256Digest(p.path);
        const bool trusted = Ed25519MacAppUpdatePackageTrustValidator::verify(key, signature, digest);
        if (!sized || QString::fromLatin1(digest.toHex()) != p.release.sha256 || !trusted)
            state.SkipWithError("the package did not validate");
    }
    state.SetBytesProcessed(state.iterations() * packageBytes);
}
BENCHMARK(BM_ValidatePackageOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The update service's own validation, awaited on the UI thread while a 1 ms timer runs there.
void BM_ServiceValidationKeepsTheUiResponsive(benchmark::State &state)
{
    Package &p = package();
    AppUpdateService::Dependencies dependencies;
    dependencies.feedURL = QUrl(QStringLiteral("https://127.0.0.1:9/linux/x86_64/releases.json"));
    dependencies.currentVersion = QStringLiteral("1.0.0");
    dependencies.currentBuild = QStringLiteral("1");
    dependencies.isInstalled = true;
    dependencies.packageTrustValidator = std::make_shared<Ed25519MacAppUpdatePackageTrustValidator>(
        Ed25519MacAppUpdatePackageTrustValidator::builtInPublicKey());
    dependencies.downloadDirectory = p.folder.path();
    AppUpdateService service(std::move(dependencies));
    double worstGapMs = 0;
    double worstGrowthMiB = 0;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        qint64 peak = before;
        QEventLoop loop;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            worstGapMs = std::max(worstGapMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            peak = std::max(peak, residentKiB());
        });
        bool valid = false;
        auto run = coroutineLambda([&]() -> QCoro::Task<void> {
            auto validation = service.packageIsValid(p.path, p.release);
            valid = co_await std::move(validation);
            loop.quit();
        });
        sinceTick.start();
        ticker.start();
        auto running = run();
        loop.exec();
        ticker.stop();
        if (!valid)
            state.SkipWithError("the package did not validate");
        worstGrowthMiB = std::max(worstGrowthMiB, (peak - before) / 1024.0);
    }
    state.counters["ui_gap_max_ms"] = worstGapMs;
    state.counters["rss_growth_max_MiB"] = worstGrowthMiB;
}
BENCHMARK(BM_ServiceValidationKeepsTheUiResponsive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// The same timer with nothing to validate, for the same time: the gaps a busy machine causes by
// itself, to read the figure above against.
void BM_UiTimerGapWhenIdle(benchmark::State &state)
{
    double worstGapMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            worstGapMs = std::max(worstGapMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        QTimer::singleShot(180, &loop, &QEventLoop::quit);
        sinceTick.start();
        ticker.start();
        loop.exec();
    }
    state.counters["ui_gap_max_ms"] = worstGapMs;
}
BENCHMARK(BM_UiTimerGapWhenIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QCoreApplication>(argc, argv);
}
