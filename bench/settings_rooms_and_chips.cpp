// The settings room page's two per-frame costs, each to stay within one frame (16 ms): a keystroke
// in the room search over 2,000 rooms (the filter and the rows the list reads), and laying out
// 100 mapping chips in the wrapping layout.

#include "BenchMain.h"
#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "ui/pages/settings/FlowLayoutItem.h"
#include "ui/pages/settings/SettingsViewModel.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <benchmark/benchmark.h>

namespace {
// Times a search keystroke over 2,000 rooms and the wrapping of 100 chips. The rig logs a real
// `AppState` in to a back-end double and loads the settings view model from it once, outside the
// timing; the search benchmark then works on that loaded model. The chip benchmark needs none of
// this and lays out bare items.
struct Rig {
    // Member order matters: the model holds a plain pointer to `app`, so it must be destroyed
    // before it, and the double outlives both.
    FakeBackend backend;
    std::unique_ptr<AppState> app;
    SettingsViewModel model;

    Rig()
    {
        QJsonObject fixture = FakeBackend::defaultFixture();
        QJsonArray rooms;
        for (int i = 0; i < 2000; ++i) {
            // `liveType` cycles through 0, 6 and 7: rooms 0, 1 and 2 get one each, and room 3 gets
            // 0 again.
            rooms.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("room-%1").arg(i)},
                                     {QStringLiteral("roomName"), QStringLiteral("直播间 Room %1").arg(i)},
                                     {QStringLiteral("roomNumber"), QStringLiteral("live_%1").arg(i)},
                                     {QStringLiteral("liveType"), QString::number(i % 3 == 0 ? 0 : i % 3 == 1 ? 6 : 7)}});
        }
        fixture.insert(QStringLiteral("rooms"), rooms);
        backend.start(fixture);
        // The address comes from the double just started, and is set before the `AppState` that
        // logs in is built.
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(app->loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        SettingsViewModel::Hooks hooks;
        hooks.toast = [](QString, QString) {};
        hooks.printers.listPrinters = []() -> QCoro::Task<PrinterListResult> { co_return PrinterListResult{}; };
        model.setHooks(hooks);
        model.setAppState(app.get());
        waitForTask(model.load(false));
    }
    static Rig &shared()
    {
        // Built on the first call, hence after `main` has made the application, and reused by
        // later runs.
        static Rig rig;
        return rig;
    }
};

void RoomSearchKeystroke(benchmark::State &state)
{
    Rig &rig = Rig::shared();
    const QStringList typed{QStringLiteral("r"), QStringLiteral("ro"), QStringLiteral("room 1"), QStringLiteral("live_19")};
    qsizetype n = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        // Steps through the four texts in turn, so consecutive iterations never set the same one.
        rig.model.setRoomSearch(typed.at(n++ % typed.size()));
        const QVariantList rows = rig.model.roomRows();
        shown = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rooms"] = double(rig.model.rooms().size());
    // Depends on where the cycle stopped: after 10 iterations it is the count for "ro".
    state.counters["shownLast"] = double(shown);
}
BENCHMARK(RoomSearchKeystroke)->Unit(benchmark::kMillisecond);

void HundredChipsLayout(benchmark::State &state)
{
    FlowLayoutItem layout;
    layout.setSpacing(8);
    QList<QQuickItem *> chips;
    for (int i = 0; i < 100; ++i) {
        auto *chip = new QQuickItem(&layout);
        // Uneven widths from 128 to 247, so rows break at different places: the first chips are
        // 128, 165, 202, 239 and 156 wide.
        chip->setImplicitWidth(128 + (i * 37) % 120);
        chip->setImplicitHeight(40);
        chips.append(chip);
    }
    qreal width = 700;
    for (auto _ : state) {
        // A new width each time, as while the window is resized.
        width = width >= 1100 ? 700 : width + 13;
        // Widths run 713, 726 and so on up to 1103, then start again at 700. No window drives
        // these items, so `arrangeNow` does the layout inside the timed loop.
        layout.setWidth(width);
        layout.arrangeNow();
        benchmark::DoNotOptimize(layout.implicitHeight());
    }
    state.counters["height"] = layout.implicitHeight();
}
BENCHMARK(HundredChipsLayout)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv);
}
