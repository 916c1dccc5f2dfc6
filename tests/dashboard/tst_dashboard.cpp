/*
 * Checks a dashboard page at two levels: the pure chart rules with fixed numbers, and the view
 * model against a fake HTTP backend. One signed-in app state and one backend are shared by the
 * tests, while a fresh page is built wherever page state matters. Activating that page starts its
 * first load; the tests then compare the recorded requests, the values the page exposes and the
 * toasts it raised. The clock is pinned to 10 March 2024 so that date ranges can be spelled out.
 * Tests that alter the backend's batches or sign the merchant out rely on a restore or on a new
 * login before the next test.
 */
#include "fakes/FakeBackend.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppState.h"
#include "app/Localization.h"
#include "platform/UserDefaults.h"
#include "services/DomainServices.h"
#include "ui/pages/dashboard/DashboardViewModel.h"
#include "ui/pages/dashboard/TrendChartRules.h"

#include <QCoro/QCoroNetworkReply>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace tst_dashboard {

namespace {
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

QStringList paths(const QList<HttpRecordedRequest> &requests) { return FakeBackend::servicePaths(requests); }

// Builds a chart response from bare numbers. Lists left out are set as empty lists, and a series
// beyond the end of names keeps its default name, which lets a test choose between a series' own
// name, the legend and the built-in names.
TrendResponse trendOf(QList<QList<double>> series, QStringList xAxis = {}, QStringList legend = {},
                      QList<std::optional<QString>> names = {})
{
    TrendResponse response;
    response.xAxis = xAxis;
    response.legend = legend;
    QList<TrendSeries> list;
    for (qsizetype i = 0; i < series.size(); ++i) {
        TrendSeries s;
        s.data = series.at(i);
        if (i < names.size())
            s.name = names.at(i);
        list.append(s);
    }
    response.series = list;
    return response;
}

// Labels "0" to "n-1", so a tooltip title in a test shows directly which index was picked. Zero
// gives an empty list.
QStringList days(int n)
{
    QStringList labels;
    for (int i = 0; i < n; ++i)
        labels.append(QString::number(i));
    return labels;
}
} // namespace

// Qt Test runs the private slots in order of declaration, calls initTestCase once and init before
// each test row. The helpers signIn and makePage stand outside the slots section so that they are
// not run as tests. State in the backend, the app and the shared confirmation center survives from
// one test to the next.
class TestDashboard : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<NavigationState> m_navigation;
    std::unique_ptr<PageActivationState> m_activation;
    // Holds plain pointers to the app, navigation and activation objects. Being declared after
    // them, it is destroyed before them.
    std::unique_ptr<DashboardViewModel> m_page;
    // Toasts raised by the page, stored as "kind:text". They are kept apart from the app's own
    // toasts so a test can tell which of the two spoke.
    QStringList m_toasts;
    QStringList m_appToasts;
    // The page's idea of the present. The 30-day range ending here starts on 10 February: 20 days
    // up to the leap day, 29 February, plus 10 days in March.
    QDateTime m_now = QDateTime(QDate(2024, 3, 10), QTime(15, 0));

    // Replaces the app state and logs in again through the backend. The app toasts are emptied
    // first, so that afterwards they hold just what this session produced.
    void signIn()
    {
        m_appToasts.clear();
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>(), nullptr,
                                           [this](const QString &text) { m_appToasts.append(text); });
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(!m_app->currentUserId().isEmpty());
    }

    // Builds a page wired like the real one. With activate set it also waits for the first load to
    // end; with false the caller decides when loading begins and can interrupt it.
    void makePage(bool activate = true)
    {
        // The old page goes first, while the navigation and activation objects it points to still
        // exist; those are replaced further down.
        m_page = std::make_unique<DashboardViewModel>();
        m_toasts.clear();
        DashboardViewModel::Hooks hooks;
        hooks.toast = [this](QString text, QString kind) { m_toasts.append(kind + u':' + text); };
        hooks.now = [this] { return m_now; };
        // The hooks must be in place before activation, because the first load already needs the
        // pinned clock for its date range and may raise toasts.
        m_page->setHooks(hooks);
        m_page->setAppState(m_app.get());
        m_navigation = std::make_unique<NavigationState>();
        m_page->setNavigationState(m_navigation.get());
        m_activation = std::make_unique<PageActivationState>();
        m_page->setPageActivation(m_activation.get());
        if (activate) {
            // Activation is what triggers the load. hasLoaded also becomes true when some of the
            // requests failed, so the failure test can use this helper too.
            m_activation->setActive(true);
            QTRY_VERIFY(m_page->hasLoaded());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        // The texts below are the Chinese sources, whatever the machine's language.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        // The demo data ends at noon on the pinned day, three hours before the page's clock, so it
        // belongs to the range the page asks for.
        QJsonObject fixture = FakeBackend::defaultFixture();
        addSortingDemo(fixture, 300, QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
        QVERIFY(m_backend.start(fixture));
        // The backend's address is known only once it has started, and it has to be in the
        // environment before signIn sends the login request.
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        signIn();
    }

    void init()
    {
        // A test that ends with a rejected session leaves the app signed out. Logging in comes
        // before clearing the requests, otherwise the login calls would show up in the next test's
        // list.
        if (!m_app->isSignedIn())
            signIn();
        m_backend.clearRequests();
        // The confirmation center is shared by the whole process, so a question left open by a
        // failed test would otherwise be seen by the next one.
        AppConfirmationCenter::shared().cancel();
    }

    // ---- chart rules ----

    void axisMaximum_data()
    {
        // The axis has six equal steps, each the first round size not below peak / 6. For 7 that
        // is 1.17, rounded up to 2, giving 12; for 37 it is 6.17, rounded up to 10, giving 60. A
        // peak of exactly 6 keeps step 1 and gets no headroom.
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("6") << 6.0 << 6.0 << QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s};
        QTest::newRow("7") << 7.0 << 12.0 << QStringList{u"0"_s, u"2"_s, u"4"_s, u"6"_s, u"8"_s, u"10"_s, u"12"_s};
        QTest::newRow("13") << 13.0 << 30.0 << QStringList{u"0"_s, u"5"_s, u"10"_s, u"15"_s, u"20"_s, u"25"_s, u"30"_s};
        QTest::newRow("37") << 37.0 << 60.0 << QStringList{u"0"_s, u"10"_s, u"20"_s, u"30"_s, u"40"_s, u"50"_s, u"60"_s};
        QTest::newRow("100") << 100.0 << 120.0 << QStringList{u"0"_s, u"20"_s, u"40"_s, u"60"_s, u"80"_s, u"100"_s, u"120"_s};
        QTest::newRow("250") << 250.0 << 300.0 << QStringList{u"0"_s, u"50"_s, u"100"_s, u"150"_s, u"200"_s, u"250"_s, u"300"_s};
        QTest::newRow("0.5") << 0.5 << 0.6 << QStringList{u"0"_s, u"0.1"_s, u"0.2"_s, u"0.3"_s, u"0.4"_s, u"0.5"_s, u"0.6"_s};
        // With nothing above zero the maximum falls back to 1, which also avoids an axis of zero
        // height. Its steps of 1/6 are shown with one decimal: 0.1667 becomes 0.2 and 0.8333
        // becomes 0.8.
        QTest::newRow("no series") << 0.0 << 1.0 << QStringList{u"0"_s, u"0.2"_s, u"0.3"_s, u"0.5"_s, u"0.7"_s, u"0.8"_s, u"1"_s};
    }
    void axisMaximum()
    {
        QFETCH(double, peak);
        QFETCH(double, maximum);
        QFETCH(QStringList, labels);
        // The negative value and the NaN are there to prove that neither affects the peak.
        const TrendResponse response = trendOf({{0, peak, -3, std::nan("")}});
        // A tolerance is needed because a maximum such as 0.6 has no exact binary form and may
        // come out slightly off after arithmetic on the step.
        QVERIFY(qAbs(TrendChartRules::axisMaximum(response) - maximum) < 1e-9);
        QCOMPARE(TrendChartRules::axisValueLabels(TrendChartRules::axisMaximum(response)), labels);
    }

    void xLabels_data()
    {
        // Up to seven points all get a label. Above that, seven labels are spread evenly by
        // rounding i * (count - 1) / 6 with halves going up: for 30 points, i = 3 gives 14.5 and
        // so index 15, while i = 4 gives 19.33 and so 19. First and last point are always
        // labelled.
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qsizetype>>("indices");
        QTest::newRow("30") << 30 << QList<qsizetype>{0, 5, 10, 15, 19, 24, 29};
        QTest::newRow("10") << 10 << QList<qsizetype>{0, 2, 3, 5, 6, 8, 9};
        QTest::newRow("8") << 8 << QList<qsizetype>{0, 1, 2, 4, 5, 6, 7};
        QTest::newRow("7") << 7 << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("none") << 0 << QList<qsizetype>{};
    }
    void xLabels()
    {
        QFETCH(int, count);
        QFETCH(QList<qsizetype>, indices);
        QCOMPARE(TrendChartRules::axisLabelIndices(count), indices);
    }

    // A chart 452 × 340: plot x 44…452-8=444 (width 400), y 10…310 (height 300).
    void hoverIndex_data()
    {
        QTest::addColumn<TrendResponse>("response");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("index"); // -1: none
        // Five points over a width of 400 lie 100 apart, at x 44, 144, 244, 344 and 444. Both
        // edges of the plot still count as inside.
        const TrendResponse five = trendOf({{1, 2, 3, 4, 5}}, days(5));
        QTest::newRow("left edge") << five << 44.0 << 100.0 << 0;
        QTest::newRow("right edge") << five << 444.0 << 100.0 << 4;
        // x = 94 lies exactly between points 0 and 1; 50 / 100 = 0.5 rounds up to index 1.
        QTest::newRow("half away from zero") << five << 44.0 + 50.0 << 100.0 << 1;
        QTest::newRow("one point left of the plot") << five << 43.0 << 100.0 << -1;
        QTest::newRow("below the plot") << five << 100.0 << 311.0 << -1;
        // A lone value has no spacing to divide by, so every position inside the plot selects it,
        // even x = 400, far from where it is drawn.
        QTest::newRow("single value") << trendOf({{4}}) << 400.0 << 200.0 << 0;
        // A series of zeros is not visible, and without a visible series there is nothing to point
        // at, even when the pointer is inside the plot.
        QTest::newRow("all zero") << trendOf({{0, 0, 0}}, days(3)) << 100.0 << 100.0 << -1;
        QTest::newRow("not a number only") << trendOf({{std::nan(""), std::numeric_limits<double>::infinity()}}, days(2))
                                           << 100.0 << 100.0 << -1;
    }
    void hoverIndex()
    {
        QFETCH(TrendResponse, response);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, index);
        const auto got = TrendChartRules::nearestPointIndex(response, x, y, 452, 340);
        // An empty result is mapped to -1 so that it can be compared with the integer column.
        QCOMPARE(got ? int(*got) : -1, index);
    }

    // The tooltip is 178 wide and stands 12 from the guide line. It goes to the right where it
    // fits, otherwise to the left, and never closer than 4 to the left edge of the chart.
    void tooltip_data()
    {
        QTest::addColumn<TrendResponse>("response");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<double>("left");
        // Names by visible position: the hidden all-zero series does not take a legend entry.
        const TrendResponse named = trendOf({{3, 12.5}, {0, 0}, {2, 12.0004}}, {u"03-01"_s, u"03-02"_s},
                                            {u"打印"_s, u"用户"_s});
        // Index 1 of 2 puts the guide at 444. On the right the tooltip would end at 444 + 12 + 178
        // = 634, beyond 452, so it flips to 254. The value 12.0004 is shown as "12".
        QTest::newRow("legend by position, left of the right edge")
            << named << 1 << 452.0 << u"03-02"_s << QStringList{u"打印"_s, u"用户"_s}
            << QStringList{u"12.5"_s, u"12"_s} << 444.0 - 178 - 12;
        QTest::newRow("default names, right of the guide")
            << trendOf({{5, 1}, {1, 0, -3}}, {u"a"_s, u"b"_s}) << 0 << 452.0 << u"a"_s
            << QStringList{u"已打印标签"_s, u"用户数"_s} << QStringList{u"5"_s, u"1"_s} << 44.0 + 12;
        QTest::newRow("negative shown with its sign")
            << trendOf({{5, 1, -3}}, days(3)) << 2 << 452.0 << u"2"_s << QStringList{u"已打印标签"_s}
            << QStringList{u"-3"_s} << 444.0 - 178 - 12;
        // A single point is centred in the plot: 44 + 400 / 2 = 244. The tooltip then ends at 256
        // + 178 = 434, which still fits. With no label for the point, the title counts from one.
        QTest::newRow("single value without labels")
            << trendOf({{4}}) << 0 << 452.0 << u"第 1 个数据点"_s << QStringList{u"已打印标签"_s}
            << QStringList{u"4"_s} << 244.0 + 12;
        // In a chart 100 wide neither side has room: the right would end at 234 and the left would
        // start at 44 - 12 - 178 = -146, which is raised to 4.
        QTest::newRow("never less than 4 from the left")
            << trendOf({{1, 2}}, days(2)) << 0 << 100.0 << u"0"_s << QStringList{u"已打印标签"_s}
            << QStringList{u"1"_s} << 4.0;
        // A series' own name wins over the legend, and the legend wins over the built-in names.
        QTest::newRow("own name first") << trendOf({{1, 2}}, days(2), {u"图例"_s}, {u"名"_s}) << 0 << 452.0 << u"0"_s
                                        << QStringList{u"名"_s} << QStringList{u"1"_s} << 56.0;
    }
    void tooltip()
    {
        QFETCH(TrendResponse, response);
        QFETCH(int, index);
        QFETCH(double, width);
        QFETCH(QString, title);
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        QFETCH(double, left);
        QCOMPARE(TrendChartRules::tooltipTitle(response, index), title);
        const auto visible = TrendChartRules::visibleSeries(response);
        QStringList gotNames;
        QStringList gotValues;
        // p counts visible series only and is what selects the legend or default name, so the name
        // must be looked up by this position and not by the index in the response.
        for (qsizetype p = 0; p < visible.size(); ++p) {
            gotNames.append(TrendChartRules::seriesName(response, visible.at(p), p));
            gotValues.append(TrendChartRules::formatHoverValue(TrendChartRules::valueAt(visible.at(p), index)));
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotValues, values);
        const double guide = TrendChartRules::guideX(response, index, width, 340);
        QCOMPARE(TrendChartRules::tooltipLeft(guide, width), left);
        QCOMPARE(TrendChartRules::tooltipTop(width, 340), 16.0);
    }

    void valuesOnTheBottomEdge()
    {
        const QRectF plot = TrendChartRules::plotRect(452, 340);
        // Values below zero and NaN are drawn on the baseline instead of outside the plot, and a
        // value equal to the axis maximum touches the top.
        QCOMPARE(TrendChartRules::valueY(-3, 12, plot), plot.bottom());
        QCOMPARE(TrendChartRules::valueY(std::nan(""), 12, plot), plot.bottom());
        QCOMPARE(TrendChartRules::valueY(12, 12, plot), plot.top());
        // The margins take 52 of the width and 40 of the height. A 10 × 10 chart would leave
        // negative sizes, so both are held at 1 and later divisions by them stay defined.
        QCOMPARE(TrendChartRules::plotRect(10, 10), QRectF(44, 10, 1, 1));
        QCOMPARE(TrendChartRules::axisValueText(12.4), u"12"_s); // at or above 10 without decimals
        QCOMPARE(TrendChartRules::axisValueText(0.6), u"0.6"_s);
        QCOMPARE(TrendChartRules::formatHoverValue(12.5), u"12.5"_s);
    }

    // ---- the page against the double ----

    void firstLoadOrderAndBodies()
    {
        // The load runs in a fixed order: totals, trend, rooms, one batch query for each of two
        // live types, then the blacklist. The checks by position below depend on that order.
        makePage();
        const auto requests = m_backend.requests();
        QCOMPARE(paths(requests), QStringList({u"/app/cvUserStats/getCurrentUserStats"_s,
                                               u"/app/cvUserStats/getUserTagTrend"_s,
                                               u"/app/cvUserRoom/queryRoomsByUserId/10001"_s,
                                               u"/app/cvSortBatch/getAllCvSortBatchList"_s,
                                               u"/app/cvSortBatch/getAllCvSortBatchList"_s,
                                               u"/app/cvBlack/getCvBlackPage"_s}));
        QVERIFY(requests.at(0).body.isEmpty());
        QVERIFY(requests.at(2).body.isEmpty());
        // Both ends of the range are included, so 10 February to 10 March makes 30 days and
        // matches the 30 points expected on the axis.
        QCOMPARE(bodyOf(requests.at(1)), QJsonObject({{u"startTime"_s, u"2024-02-10"_s}, {u"endTime"_s, u"2024-03-10"_s}}));
        QCOMPARE(bodyOf(requests.at(3)), QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 1}, {u"liveType"_s, u"0"_s}}));
        QCOMPARE(bodyOf(requests.at(4)), QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 1}, {u"liveType"_s, u"6"_s}}));
        // The user id in the body limits the list to the merchant's own entries; the global scope
        // leaves it out.
        QCOMPARE(bodyOf(requests.at(5)), QJsonObject({{u"pageIndex"_s, 1}, {u"pageSize"_s, 5}, {u"userId"_s, u"10001"_s}}));
        QCOMPARE(m_page->quickRange(), 30);
        // Totals counted by the double from its own state.
        const QJsonArray tags = m_backend.state().value(u"liveTags"_s).toArray();
        QCOMPARE(m_page->stats().printedTagCount, QString::number(tags.size()));
        QCOMPARE(m_page->stats().userRoomCount, u"3"_s);
        // One point per day of the range, two series, the printed one summing to the tags of the range.
        QCOMPARE(m_page->trend().xAxis->size(), 30);
        QCOMPARE(m_page->trend().series->size(), 2);
        double printed = 0;
        for (double v : m_page->trend().series->first().data)
            printed += v;
        QVERIFY(printed > 250 && printed <= 300);
        QCOMPARE(m_page->batches().size(), 2);
        QCOMPARE(m_page->batches().at(0).batchId, u"batch-open-0"_s);
        QVERIFY(m_page->batches().at(0).canComplete);
        QCOMPARE(m_page->batches().at(1).batchId, u"batch-open-6"_s);
        QVERIFY(m_page->blacklistTotal() > 0);
        // Only the first page of five is held, while the total counts the whole list, so the two
        // may differ.
        QCOMPARE(m_page->blacklist().size(), std::min<qint64>(5, m_page->blacklistTotal()));
        QCOMPARE(m_page->blacklistRows().size(), m_page->blacklist().size());
        QVERIFY(m_toasts.isEmpty());

        // The rooms come with pictures the double serves; only http(s) addresses are loaded.
        const QVariantList rooms = m_page->roomRows();
        QCOMPARE(rooms.size(), 3);
        QStringList labels;
        for (const QVariant &room : rooms)
            labels << room.toMap().value(u"platformLabel"_s).toString();
        QCOMPARE(labels, (QStringList{u"TikTok"_s, u"Shopee"_s, u"Facebook"_s}));
        const QUrl picture = rooms.first().toMap().value(u"imageUrl"_s).toUrl();
        QCOMPARE(picture.scheme(), u"http"_s);
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(picture));
        // The reply is passed as a parameter, which puts the pointer in the coroutine's own frame
        // rather than in the temporary lambda. The size check then shows that the address delivers
        // a real image and is not just well formed.
        waitForTask([](QNetworkReply *r) -> QCoro::Task<void> { co_await qCoro(r).waitForFinished(); }(reply));
        QCOMPARE(QImage::fromData(reply->readAll()).size(), QSize(96, 96));
        reply->deleteLater();

        // Showing the page again makes no request.
        m_backend.clearRequests();
        m_activation->setActive(false);
        m_activation->setActive(true);
        // One turn of the event loop gives a queued load the chance to send something before the
        // list is checked for being empty.
        QTest::qWait(0);
        QVERIFY(m_page->hasLoaded());
        QVERIFY(m_backend.requests().isEmpty());
    }

    // Only absolute http and https addresses give a usable URL. Local files, inline data, relative
    // paths and empty text all give an empty one, so the page has nothing to load for them.
    void roomPictureAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loads");
        QTest::newRow("https") << u"https://cdn.example/a.png"_s << true;
        QTest::newRow("http") << u"http://127.0.0.1:9/a.png"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("data") << u"data:image/png;base64,AAAA"_s << false;
        QTest::newRow("relative") << u"avatar.png"_s << false;
        QTest::newRow("empty") << u""_s << false;
    }
    void roomPictureAddresses()
    {
        QFETCH(QString, address);
        QTEST(!DashboardViewModel::roomImageUrl(address).isEmpty(), "loads");
    }

    void leavingDuringTheTotalsEndsSilently()
    {
        // Keeps the answer to the totals outstanding long enough for the page to be left in the
        // middle of the first step.
        m_backend.scriptCall("/app/cvUserStats/getCurrentUserStats", {{}, {}, 300});
        makePage(false);
        m_activation->setActive(true);
        // Waiting for the request to arrive makes sure the load is really under way; deactivating
        // earlier might stop it before it began.
        QTRY_COMPARE(m_backend.requestsTo("/app/cvUserStats/getCurrentUserStats").size(), 1);
        m_activation->setActive(false);
        QTRY_VERIFY(!m_page->isLoading());
        QVERIFY(!m_page->hasLoaded());
        QVERIFY(m_toasts.isEmpty());
        // The interrupted load must not go on to the trend. Because it never counted as loaded,
        // the next activation starts again from the totals, hence two totals requests but a single
        // blacklist request.
        QCOMPARE(m_backend.requestsTo("/app/cvUserStats/getUserTagTrend").size(), 0);
        m_activation->setActive(true);
        QTRY_VERIFY(m_page->hasLoaded());
        QCOMPARE(m_backend.requestsTo("/app/cvUserStats/getCurrentUserStats").size(), 2);
        QCOMPARE(m_backend.requestsTo("/app/cvBlack/getCvBlackPage").size(), 1);
    }

    // Each part of the load fails alone. A totals error raises a toast and leaves "0"; a trend
    // error leaves an empty chart without a toast; an unusable batch answer gives a "-" row that
    // cannot be completed. The scripted batch answer serves the first query only, so the second
    // row is still filled.
    void failuresOfTheFirstLoad()
    {
        m_backend.script("/app/cvUserStats/getCurrentUserStats", FakeBackend::fail(500, u"统计服务异常"_s));
        m_backend.script("/app/cvUserStats/getUserTagTrend", FakeBackend::fail(500, u"趋势服务异常"_s));
        m_backend.script("/app/cvSortBatch/getAllCvSortBatchList", FakeBackend::ok(QJsonValue(u"not an aggregate"_s)));
        makePage();
        QCOMPARE(m_toasts, QStringList({u"error:统计服务异常"_s}));
        QCOMPARE(m_page->stats().printedTagCount, u"0"_s);
        QVERIFY(m_page->trend().series->isEmpty());
        QCOMPARE(m_page->batches().at(0).batchName, u"-"_s);
        QVERIFY(!m_page->batches().at(0).canComplete);
        QCOMPARE(m_page->batches().at(1).batchId, u"batch-open-6"_s);
    }

    // 7 days and at once 30: the 7-day answer arriving last is dropped.
    void quickRangesDropStaleAnswers()
    {
        makePage();
        m_backend.clearRequests();
        m_backend.scriptCall("/app/cvUserStats/getUserTagTrend", {{}, {}, 400});
        auto seven = m_page->applyQuickRange(7);
        // The chosen range changes as soon as the call is made, before its answer arrives. That is
        // what lets a late answer be recognised as outdated.
        QCOMPARE(m_page->quickRange(), 7);
        auto thirty = m_page->applyQuickRange(30);
        waitForTask(std::move(thirty));
        // The slower 7-day answer must be waited for as well, or the check would pass before it
        // had a chance to overwrite the chart. Had it been applied, the axis would hold 7 points
        // instead of 30.
        waitForTask(std::move(seven));
        const auto sent = m_backend.requestsTo("/app/cvUserStats/getUserTagTrend");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(bodyOf(sent.at(0)), QJsonObject({{u"startTime"_s, u"2024-03-04"_s}, {u"endTime"_s, u"2024-03-10"_s}}));
        QCOMPARE(bodyOf(sent.at(1)), QJsonObject({{u"startTime"_s, u"2024-02-10"_s}, {u"endTime"_s, u"2024-03-10"_s}}));
        QCOMPARE(m_page->trend().xAxis->size(), 30);
        QCOMPARE(m_page->quickRange(), 30);
        QVERIFY(m_toasts.isEmpty());
    }

    // Overlapping scope loads: an answer counts only while its scope is still chosen.
    void blacklistScopeAnswersFollowTheChoice_data()
    {
        QTest::addColumn<bool>("globalLast");
        QTest::newRow("mine slow, then global") << true;
        QTest::newRow("global slow, then mine") << false;
    }
    void blacklistScopeAnswersFollowTheChoice()
    {
        QFETCH(bool, globalLast);
        makePage();
        m_backend.clearRequests();
        // Only the first of the two calls is slowed down, so its answer comes in after the second
        // one.
        m_backend.scriptCall("/app/cvBlack/getCvBlackPage", {{}, {}, 400});
        // In the first row the scope is already the merchant's own, yet choosing it again still
        // sends a request; the count of two below depends on it.
        auto first = m_page->setBlacklistScope(globalLast ? BlacklistScope::mine : BlacklistScope::global);
        auto second = m_page->setBlacklistScope(globalLast ? BlacklistScope::global : BlacklistScope::mine);
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        const auto sent = m_backend.requestsTo("/app/cvBlack/getCvBlackPage");
        QCOMPARE(sent.size(), 2);
        const QJsonObject global{{u"pageIndex"_s, 1}, {u"pageSize"_s, 5}};
        // The global request is the second one sent when global is chosen last, otherwise the
        // first. Order of sending is unaffected by the delay.
        QCOMPARE(bodyOf(sent.at(globalLast ? 1 : 0)), global);
        // The global list holds the demo entries recorded by another merchant; the own list does not.
        bool foreign = false;
        for (const BlacklistItem &entry : m_page->blacklist())
            for (const BlacklistDetailItem &detail : entry.details())
                foreign = foreign || detail.createdUser == u"20002"_s;
        QCOMPARE(m_page->blacklistScope(), globalLast ? BlacklistScope::global : BlacklistScope::mine);
        QCOMPARE(foreign, globalLast);
    }

    void completion()
    {
        // Completing a batch changes the backend's data, which later tests share. This copy is
        // used to put the open batches back.
        const QJsonArray saved = m_backend.state().value(u"sortBatches"_s).toArray();
        makePage();
        // A copy, not a reference: completing reloads the batches, and the row has to stay usable
        // after that.
        const DashboardBatchRow row = m_page->batches().at(0);
        m_backend.clearRequests();
        m_backend.scriptCall("/app/cvSortBatch/completeSortBatch", {{}, {}, 200});
        // A row without a batch id sends nothing.
        waitForTask(m_page->completeBatch(DashboardBatchRow::make({u"TikTok"_s, u"0"_s}, std::nullopt)));
        auto first = m_page->completeBatch(row);
        // The first call is still waiting for its delayed answer, so this one for the same row
        // sends nothing. For the same reason requestCompletion opens no question.
        auto second = m_page->completeBatch(row);
        m_page->requestCompletion(row.id.toString(QUuid::WithoutBraces));
        QVERIFY(!AppConfirmationCenter::shared().hasRequest());
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        // One completion followed by a reload of both batch rows. The single completion entry also
        // proves that the row without an id and the repeated call stayed off the network.
        QCOMPARE(paths(m_backend.requests()), QStringList({u"/app/cvSortBatch/completeSortBatch"_s,
                                                           u"/app/cvSortBatch/getAllCvSortBatchList"_s,
                                                           u"/app/cvSortBatch/getAllCvSortBatchList"_s}));
        QCOMPARE(bodyOf(m_backend.requests().at(0)),
                 QJsonObject({{u"id"_s, u"batch-open-0"_s}, {u"isRefreshIndexNumber"_s, 1}}));
        QCOMPARE(m_toasts, QStringList({u"success:批次已完成，跑单记录已清空"_s}));
        QVERIFY(m_page->batches().at(0).isCompleted);
        QCOMPARE(m_page->batches().at(0).statusLabel, u"已完成"_s);
        // The confirmation road: cancelling does nothing; confirming completes exactly once.
        m_backend.state().insert(u"sortBatches"_s, saved);
        waitForTask(m_page->applyQuickRange(30)); // unrelated reload keeps the batches
        const DashboardBatchRow shopee = m_page->batches().at(1);
        m_backend.clearRequests();
        // Rows are found by their id written without braces, so the text passed in must use the
        // same form.
        m_page->requestCompletion(shopee.id.toString(QUuid::WithoutBraces));
        QVERIFY(AppConfirmationCenter::shared().hasRequest());
        AppConfirmationCenter::shared().cancel();
        QTest::qWait(0);
        QVERIFY(m_backend.requestsTo("/app/cvSortBatch/completeSortBatch").isEmpty());
        m_page->requestCompletion(shopee.id.toString(QUuid::WithoutBraces));
        AppConfirmationCenter::shared().confirm();
        // The reload follows the completion, so once both batch queries have arrived the number of
        // completions is final and can be checked without waiting.
        QTRY_COMPARE(m_backend.requestsTo("/app/cvSortBatch/getAllCvSortBatchList").size(), 2);
        QCOMPARE(m_backend.requestsTo("/app/cvSortBatch/completeSortBatch").size(), 1);
        QCOMPARE(bodyOf(m_backend.requestsTo("/app/cvSortBatch/completeSortBatch").first()).value(u"id"_s).toString(),
                 u"batch-open-6"_s);
        m_backend.state().insert(u"sortBatches"_s, saved);
    }

    // A cancellation (the token was rejected and the merchant signed out) is never an error toast.
    void cancellationsStaySilent_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("quick range") << u"range"_s;
        QTest::newRow("completion") << u"complete"_s;
        QTest::newRow("blacklist scope") << u"scope"_s;
    }
    void cancellationsStaySilent()
    {
        QFETCH(QString, action);
        makePage();
        // This answer makes the app end the session. The page's pending call is then cancelled,
        // not failed, and the only message is the app's own session notice.
        const HttpResponse rejected = FakeBackend::fail(5001, u"登录已过期"_s);
        if (action == u"range") {
            m_backend.script("/app/cvUserStats/getUserTagTrend", rejected);
            waitForTask(m_page->applyQuickRange(7));
        } else if (action == u"complete") {
            m_backend.script("/app/cvSortBatch/completeSortBatch", rejected);
            waitForTask(m_page->completeBatch(m_page->batches().at(0)));
        } else {
            m_backend.script("/app/cvBlack/getCvBlackPage", rejected);
            waitForTask(m_page->setBlacklistScope(BlacklistScope::global));
        }
        QVERIFY(!m_app->isSignedIn());
        // Exactly one entry can be expected for every row, because init finds the app signed out
        // and the new login empties the list.
        QCOMPARE(m_appToasts, QStringList({AppState::sessionExpiredMessage}));
        QVERIFY(m_toasts.isEmpty());
        m_backend.clearRequests();
    }

    void cardsRouteThroughTheShell()
    {
        makePage();
        m_page->openRoute(u"blacklist"_s);
        QCOMPARE(m_navigation->selectedRoute(), AppRoute::blacklist);
        const qint64 revision = m_app->liveRoomSelectionRevision();
        // The id is trimmed before it is stored. The revision goes up by one with each selection,
        // which marks a new request even if the same room is chosen twice.
        m_page->openRoom(u" room-sp "_s);
        QCOMPARE(m_navigation->selectedRoute(), AppRoute::liveRooms);
        QCOMPARE(m_app->pendingLiveRoomSelectionId(), u"room-sp"_s);
        QCOMPARE(m_app->liveRoomSelectionRevision(), revision + 1);
        // Leaving the rooms page first makes the next route check meaningful. An empty id still
        // opens the page but selects nothing, so the revision stays as it was.
        m_navigation->navigate(AppRoute::dashboard);
        m_page->openRoom(u""_s);
        QCOMPARE(m_navigation->selectedRoute(), AppRoute::liveRooms);
        QCOMPARE(m_app->liveRoomSelectionRevision(), revision + 1);
        QCOMPARE(DashboardViewModel::platformLabel(std::nullopt), u"TikTok"_s);
        // Facebook rooms name their platform although it has no batch row; an unknown code has none.
        QCOMPARE(DashboardViewModel::platformLabel(u"7"_s), u"Facebook"_s);
        QCOMPARE(DashboardViewModel::platformLabel(u"9"_s), u"-"_s);
        QVERIFY(DashboardViewModel::platformLogo(u"7"_s).isEmpty());
        // The layout limits are inclusive from below: 1076 is the first width with two columns,
        // 922 the first with four statistics and 1156 the first with five.
        QVERIFY(!DashboardViewModel::usesTwoColumns(1075));
        QVERIFY(DashboardViewModel::usesTwoColumns(1076));
        QCOMPARE(DashboardViewModel::statColumns(921), 3);
        QCOMPARE(DashboardViewModel::statColumns(922), 4);
        QCOMPARE(DashboardViewModel::statColumns(1156), 5);
    }

    // A batch counts as completed only with status 1, given as text or as a number; other or
    // absent values mean it is in progress. An empty id blocks completion even for an open batch,
    // since there would be nothing to send.
    void batchRows_data()
    {
        QTest::addColumn<QJsonObject>("batch");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canComplete");
        QTest::newRow("completed") << QJsonObject{{u"id"_s, u"b"_s}, {u"batchName"_s, u"N"_s}, {u"sortStatus"_s, u"1"_s}}
                                   << u"N"_s << u"已完成"_s << false;
        QTest::newRow("number 1") << QJsonObject{{u"id"_s, u"b"_s}, {u"sortStatus"_s, 1}} << u"-"_s << u"已完成"_s << false;
        QTest::newRow("status 2") << QJsonObject{{u"id"_s, u"b"_s}, {u"sortStatus"_s, u"2"_s}} << u"-"_s << u"进行中"_s << true;
        QTest::newRow("no status") << QJsonObject{{u"id"_s, u"b"_s}} << u"-"_s << u"进行中"_s << true;
        QTest::newRow("empty id") << QJsonObject{{u"id"_s, u""_s}, {u"batchName"_s, u"X"_s}} << u"X"_s << u"进行中"_s << false;
    }
    void batchRows()
    {
        QFETCH(QJsonObject, batch);
        const auto row = DashboardBatchRow::make({u"TikTok"_s, u"0"_s}, SortBatchItem::fromJson(batch));
        QTEST(row.batchName, "name");
        QTEST(row.statusLabel, "status");
        QTEST(row.canComplete, "canComplete");
    }
};

NIMBREL_TEST_MAIN(TestDashboard)

} // namespace tst_dashboard

#include "tst_dashboard.moc"
