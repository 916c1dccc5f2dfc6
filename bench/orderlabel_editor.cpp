// The editor's preview redraw after one edit of a 100 × 150 mm order label at 203 dpi (ten
// fields, a barcode, a ten-item table), and 50 picker thumbnails rendered while the UI thread
// keeps turning: the longest stretch the UI thread spent in one event slice.

#include "BenchMain.h"
#include "OrderLabelThumbnail.h"
#include "printing/orderlabel/OrderLabelRenderer.h"

#include <QElapsedTimer>
#include <QThread>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {
// Both benchmarks draw the same label, built by benchContext, with this function passed wherever a
// text function is wanted so that texts come through unchanged. The first calls the renderer
// directly and times the edit, the render and the image together. The second turns the layout into
// JSON text, gives it to 50 thumbnail models that share one renderer, and turns the event loop by
// hand until a signal has come for each. Its main result is the counter, not the iteration time.
QString identity(const QString &text) { return text; }

OrderLabelRenderContext benchContext()
{
    OrderLabelLayout layout;
    layout.widthUm = 100000;
    layout.heightUm = 150000;
    const QList<OrderLabelField> fields{OrderLabelField::SHOP_NAME,     OrderLabelField::ORDER_ID,
                                       OrderLabelField::NICKNAME,      OrderLabelField::RECEIVER_NAME,
                                       OrderLabelField::ADDRESS,       OrderLabelField::CREATED_TIME,
                                       OrderLabelField::TOTAL_QUANTITY, OrderLabelField::TOTAL_AMOUNT,
                                       OrderLabelField::BUYER_MESSAGE, OrderLabelField::SELLER_REMARK};
    for (int i = 0; i < fields.size(); ++i) {
        OrderLabelElement e = OrderLabelElement::make(OrderLabelElementKind::TEXT, 100000, 150000, identity);
        e.source = fields[i];
        e.text = QString();
        e.xUm = 3000;
        // Rows are 6000 apart and 5500 high, so they never overlap: the tenth starts at 57000 and
        // ends at 62500, above the barcode at 66000.
        e.yUm = 3000 + i * 6000;
        e.widthUm = 94000;
        e.heightUm = 5500;
        layout.elements.append(e);
    }
    OrderLabelElement barcode = OrderLabelElement::make(OrderLabelElementKind::BARCODE, 100000, 150000, identity);
    barcode.xUm = 5000;
    barcode.yUm = 66000;
    barcode.widthUm = 90000;
    barcode.heightUm = 14000;
    layout.elements.append(barcode);
    OrderLabelElement table = OrderLabelElement::make(OrderLabelElementKind::ITEM_TABLE, 100000, 150000, identity);
    table.xUm = 3000;
    table.yUm = 84000;
    table.widthUm = 94000;
    table.heightUm = 63000;
    // Guards the access to the optional table and the division by the column count below.
    if (table.table && !table.table->columns.isEmpty()) {
        // The columns share the table's width exactly.
        const qint64 n = table.table->columns.size();
        // Integer division can leave a remainder, which the last column takes. With 7 columns, six
        // get 13428 and the last 13432, together 94000.
        for (qint64 i = 0; i < n; ++i)
            table.table->columns[i].widthUm = i + 1 < n ? table.widthUm / n : table.widthUm - (n - 1) * (table.widthUm / n);
    }
    layout.elements.append(table);
    OrderLabelRenderContext context = OrderLabelRenderContext::sample(layout, true, identity);
    // Pads the sample order by copying its last item under a new id, so the sample must hold at
    // least one item. Starting from 3 items, the added ids run from bench-3 to bench-9.
    while (context.order.items.size() < 10) {
        MerchantOrderItem item = context.order.items.last();
        item.id = QStringLiteral("bench-") + QString::number(context.order.items.size());
        context.order.items.append(item);
    }
    return context;
}

// One edit (an element moved by 0.1 mm), then the whole preview render and its image.
void previewAfterOneEdit(benchmark::State &state)
{
    OrderLabelRenderContext context = benchContext();
    OrderLabelRenderer renderer;
    qint64 step = 0;
    for (auto _ : state) {
        // The position alternates between 3100 and 3000, so each render gets a layout that differs
        // from the one before.
        context.layout.elements[1].xUm = 3000 + (++step % 2) * 100;
        OrderLabelRenderResult result = renderer.render(context, 203, true);
        QImage image = result.bitmap.orderPreviewImage();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(previewAfterOneEdit)->Unit(benchmark::kMillisecond);

// 50 thumbnails requested at once; the counter is the longest UI-thread slice until all arrived.
void fiftyThumbnails(benchmark::State &state)
{
    const OrderLabelRenderContext context = benchContext();
    // A layout that fails validation ends the benchmark with its message before a thumbnail is
    // requested.
    try {
        (void)context.layout.validated();
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    const QString layoutText =
        QString::fromUtf8(QJsonDocument(context.layout.toJson().toObject()).toJson(QJsonDocument::Compact));
    double longestMs = 0;
    qint64 revision = 0;
    int pictures = 0;
    for (auto _ : state) {
        // Declared before the thumbnails, which are constructed with a reference to it: locals are
        // destroyed in reverse order, so the models go first.
        OrderLabelThumbnailRenderer renderer(2);
        std::vector<std::unique_ptr<OrderLabelThumbnailModel>> thumbnails;
        int arrived = 0;
        // Connected before the first request so that no result is missed. A null image still
        // counts as arrived, otherwise the wait below would not end, but it is left out of
        // pictures.
        QObject::connect(&renderer, &OrderLabelThumbnailRenderer::rendered,
                         [&](const QObject *, const OrderLabelThumbnailKey &, const QImage &image) {
                             ++arrived;
                             pictures += image.isNull() ? 0 : 1;
                         });
        // The first slice covers creating all 50 models and setting their inputs, since that also
        // holds up the UI thread.
        QElapsedTimer slice;
        slice.start();
        for (int i = 0; i < 50; ++i) {
            thumbnails.push_back(std::make_unique<OrderLabelThumbnailModel>(renderer));
            // The revision keeps rising across iterations (1 to 50, then 51 to 100), so no two
            // requests share one.
            thumbnails.back()->setInputs({QStringLiteral("t%1").arg(i), QStringLiteral("T"), layoutText, ++revision,
                                          std::nullopt},
                                         203, QStringLiteral("zh-Hans"));
        }
        longestMs = std::max(longestMs, slice.nsecsElapsed() / 1e6);
        while (arrived < 50) {
            slice.restart();
            QCoreApplication::processEvents();
            longestMs = std::max(longestMs, slice.nsecsElapsed() / 1e6);
            // Idle between frames; not counted.
            QThread::msleep(1);
        }
    }
    state.counters["longest_ui_slice_ms"] = longestMs;
    // An average per iteration: 50 means that every thumbnail came back with a real image.
    state.counters["pictures"] = double(pictures) / double(state.iterations());
}
BENCHMARK(fiftyThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv);
}
