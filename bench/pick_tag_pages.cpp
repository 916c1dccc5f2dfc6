// The sorting batch page over 10,000 tag rows in the back-end double on loopback: a search and a
// page change of 50 rows, end to end (request, the double's filtering, decoding, the table's
// model), and the client's own part alone (decoding a page of 50 and filling the table model).

#include "BenchMain.h"
#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "ui/pages/pick/PickViewModel.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {
struct Rig {
    FakeBackend backend;
    std::unique_ptr<AppState> app;
    PageActivationState activation;
    std::unique_ptr<PickViewModel> page;

    Rig()
    {
        QJsonObject fixture = FakeBackend::defaultFixture();
        // Four in five demo rows land in the open TikTok batch: 10,000 there.
        addSortingDemo(fixture, 12'500, QDateTime::currentDateTime());
        backend.start(fixture);
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(app->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        page = std::make_unique<PickViewModel>();
        PickViewModel::Hooks hooks;
        hooks.toast = [](QString, QString) {};
        page->setHooks(hooks);
        page->setAppState(app.get());
        page->setPageActivation(&activation);
        activation.setActive(true);
        waitForTask(page->loadBatches());
        waitForTask(page->changePageSize(50));
    }
    static Rig &shared()
    {
        static Rig rig;
        return rig;
    }
};

void SearchAndPageChange(benchmark::State &state)
{
    Rig &rig = Rig::shared();
    qint64 page = 2;
    for (auto _ : state) {
        rig.page->setSearchKey(state.range(0) ? QStringLiteral("Alice") : QString());
        waitForTask(rig.page->search());
        waitForTask(rig.page->changePage(page));
        page = page % 20 + 2;
        benchmark::DoNotOptimize(rig.page->rows().size());
    }
    state.counters["rows"] = double(rig.page->rows().size());
    state.counters["total"] = double(rig.page->total());
}
BENCHMARK(SearchAndPageChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the client does with an answer of 50 rows: read the page and fill the table's model.
void ClientPartOfAPage(benchmark::State &state)
{
    QJsonArray rows;
    for (int i = 0; i < 50; ++i) {
        rows.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("row-%1").arg(i)},
                                {QStringLiteral("tagId"), QStringLiteral("tag-%1").arg(i)},
                                {QStringLiteral("orderName"), QStringLiteral("买家%1").arg(i)},
                                {QStringLiteral("orderNumber"), i + 1},
                                {QStringLiteral("orderIndex"), QStringLiteral("D%1").arg(i)},
                                {QStringLiteral("orderAmounts"), QStringLiteral("129.90")},
                                {QStringLiteral("orderCount"), 3},
                                {QStringLiteral("orderAmountDetails"), QStringLiteral("3×43.30")},
                                {QStringLiteral("createdTime"), QStringLiteral("2026-12-14 20:05:00")},
                                {QStringLiteral("updatedTime"), QStringLiteral("2026-12-14 20:06:00")},
                                {QStringLiteral("isBackList"), i % 7 == 0}});
    }
    const QByteArray answer =
        QJsonDocument(QJsonObject{{QStringLiteral("list"), rows}, {QStringLiteral("total"), 10000}}).toJson();
    PickTagTableModel model;
    const QList<int> roles = model.roleNames().keys();
    for (auto _ : state) {
        const auto page = PageResponse<LiveTagItem>::fromJson(QJsonDocument::fromJson(answer).object());
        model.reset(page.rows(), 51);
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int role : roles)
                benchmark::DoNotOptimize(model.data(model.index(row), role));
        }
    }
}
BENCHMARK(ClientPartOfAPage)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv);
}
