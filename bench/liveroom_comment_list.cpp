// Rows a second into the live room's comment list model while it holds 5,000 comments (model
// only, nothing drawn): each new comment is one row insert, and the trim drops the oldest settled
// comment in the same call. The view's side is one delegate per inserted row in view.

#include "ui/pages/liveroom/LiveCommentListModel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {
constexpr int kListSize = 5000;

LiveCommentRow makeRow(qint64 n, bool waiting)
{
    LiveCommentRow row;
    row.id = QStringLiteral("c-%1").arg(n);
    row.user = QStringLiteral("观众%1").arg(n % 97);
    row.content = QStringLiteral("扣%1").arg(n % 50);
    row.orderNumber = QString::number(n % 300);
    row.isWaiting = waiting;
    return row;
}

// The list full of settled comments (the trim keeps exactly 5,000): every insert also removes one.
void BM_InsertIntoSettledList(benchmark::State &state)
{
    LiveCommentListModel model;
    model.setSettledLimit(kListSize);
    qint64 n = 0;
    for (; n < kListSize; ++n)
        model.append(makeRow(n, false));
    for (auto _ : state)
        model.append(makeRow(n++, false));
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = model.count();
}

// The shape of a busy automatic round: 4,920 comments still waiting and the newest 80 settled.
void BM_InsertBehindWaitingComments(benchmark::State &state)
{
    LiveCommentListModel model;
    qint64 n = 0;
    for (; n < kListSize - LiveCommentListModel::defaultSettledLimit; ++n)
        model.append(makeRow(n, true));
    for (; n < kListSize; ++n)
        model.append(makeRow(n, false));
    for (auto _ : state)
        model.append(makeRow(n++, false));
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = model.count();
}

// A print state change of a comment somewhere in the list: one row change.
void BM_UpdateRowInFullList(benchmark::State &state)
{
    LiveCommentListModel model;
    model.setSettledLimit(kListSize);
    for (qint64 n = 0; n < kListSize; ++n)
        model.append(makeRow(n, true));
    qint64 i = 0;
    for (auto _ : state) {
        LiveCommentRow row = makeRow((i * 7919) % kListSize, (i / kListSize) % 2 == 1);
        row.checked = i % 2 == 0;
        model.update(row);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_InsertIntoSettledList);
BENCHMARK(BM_InsertBehindWaitingComments);
BENCHMARK(BM_UpdateRowInFullList);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
