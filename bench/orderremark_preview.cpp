// The order remark page's preview: ticking a field recomposes the shown rows locally. A page of 50
// rows answered at once by an in-memory data service, then one field toggled per iteration (the
// target is well under a millisecond per toggle).

#include "BenchMain.h"
#include "support/TaskWait.h"

#include "platform/UserDefaults.h"
#include "ui/pages/orderremark/OrderRemarkViewModel.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// The view model under test is real, while its surroundings are replaced: this class supplies
// batches and rows from memory, and IdleExecutor stands where remarks would be written. The
// benchmark points the defaults at a temporary file, installs the data service, activates the
// model and sets the page size, in that order, before timing starts. The loop then only toggles a
// field and reads a remark.
class InstantRows : public OrderRemarkDataServicing {
public:
    QCoro::Task<OrderRemarkBatchPage> fetchBatchPage(QString, OrderRemarkPlatform, OrderRemarkBatchTab, qint64, qint64,
                                                     CancellationToken) const override
    {
        SortBatchItem batch;
        batch.id = QStringLiteral("bench-batch");
        batch.batchName = QStringLiteral("Bench");
        co_return OrderRemarkBatchPage{{batch}, 1, 1};
    }
    QCoro::Task<OrderRemarkTagPage> fetchTagPage(QString, QString, OrderRemarkPlatform, qint64, qint64 pageSize, QString,
                                                 std::optional<qint64>, CancellationToken) const override
    {
        OrderRemarkTagPage page;
        // Returns as many rows as were asked for, whatever the page number, so a page size of 50
        // yields exactly 50 rows.
        for (qint64 i = 1; i <= pageSize; ++i) {
            OrderRemarkSourceRow row;
            row.id = QStringLiteral("row-%1").arg(i);
            row.orderName = QStringLiteral("买家%1").arg(i);
            row.remarkBuyerId = QStringLiteral("rb-%1").arg(i);
            row.orderNumber = QString::number(i);
            row.orderIndex = QStringLiteral("A%1").arg(i);
            row.orderCount = QStringLiteral("2");
            row.orderAmounts = QStringLiteral("19.8");
            // The details agree with the other fields: two amounts of 9.9 for a count of 2 and a
            // sum of 19.8.
            row.orderAmountDetails = QStringLiteral("9.9, 9.9");
            page.rows.append(row);
        }
        page.total = pageSize;
        co_return page;
    }
    QCoro::Task<QList<OrderRemarkSourceRow>> fetchAllTags(QString, QString, OrderRemarkPlatform, qint64, std::optional<qint64>,
                                                          CancellationToken) const override
    {
        co_return {};
    }
};

// Fills the executor's place without doing any work: execute returns a default result at once and
// never calls the progress handler.
class IdleExecutor : public MerchantRemarkExecutor {
public:
    QString executorName() const override { return QStringLiteral("idle"); }
    void openWorkbench(const QString &, OrderRemarkPlatform) override {}
    QCoro::Task<MerchantRemarkExecutionResult> execute(MerchantRemarkExecutionSnapshot, MerchantRemarkProgressHandler) override
    {
        co_return MerchantRemarkExecutionResult{};
    }
    void closeWorkbench(const QString &, OrderRemarkPlatform) override {}
    void requestCancellation() override {}
};

void RecomposeFiftyRowsOnToggle(benchmark::State &state)
{
    QTemporaryDir home;
    // Must come before the registry and the preference store, which are both built on the standard
    // defaults, so that they work on the temporary file and not on the user's settings.
    UserDefaults::standard().useFileForTesting(home.filePath(QStringLiteral("defaults.ini")));
    MerchantRemarkSessionRegistry registry(UserDefaults::standard());
    IdleExecutor executor;
    MerchantRemarkExecutionGate gate;
    // The model receives plain pointers to the registry, executor and gate, so they are declared
    // first and outlive it.
    OrderRemarkViewModel model(OrderRemarkPreferenceStore(UserDefaults::standard()), &registry, &executor, &gate);
    // Set before activate, so that loading finds this service. The factory ignores the client it
    // is handed.
    model.setDataServiceFactory([](const APIClient &) { return std::make_shared<InstantRows>(); });
    waitForTask(model.activate(QStringLiteral("bench-user"), APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")))));
    waitForTask(model.changePreviewPageSize(50));
    // Fewer rows would make the timing meaningless, and last() in the loop needs a list that is
    // not empty.
    if (model.previewRows().size() != 50) {
        state.SkipWithError("the preview did not load 50 rows");
        return;
    }
    for (auto _ : state) {
        // Successive iterations switch the field back and forth, so the reported time averages
        // both directions.
        model.toggleField(RemarkField::orderAmountDetails);
        benchmark::DoNotOptimize(model.previewRows().last().remark);
    }
}
BENCHMARK(RecomposeFiftyRowsOnToggle)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv);
}
