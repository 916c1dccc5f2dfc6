// Runs the local double of the TikTok Shop and Shopee seller centres for scripts/run and manual
// checks (the tests use the same class in process). Standard output starts with one "key value"
// line each, then "ready":
//   port <port>                    (HTTPS on 127.0.0.1)
//   hosts <value>                  (NIMBREL_SELLER_CENTER_HOSTS)
//   ca-file <path>                 (NIMBREL_TEST_CA_FILE)
//   chromium-flags <switches>      (add to QTWEBENGINE_CHROMIUM_FLAGS)
// With --add-order-every <seconds> one order is added that often. With --remark-demo the remark
// writes of two buyers of the back-end double's remark batch are scripted: one not found, one
// failing. Sign in on the page with any account and password. POST /__control takes JSON commands:
// {"action":"addOrders","count":n}, {"action":"expireLogin"}, {"action":"setShop","platform":…,
// "shopId":…,"shopName":…,"region":…}, {"action":"beforeNext","path":"/api/remark","then":{a command}}
// (the command runs as the next request for that path arrives), {"action":"scriptRemark","buyer":…,"waiting":n,
// "outcome":"not_found|failure|…","matched":n,"updated":n,"delayMs":n,"withoutTask":true|false} ("withoutTask": the
// write's "waiting" answer names no task), {"action":"remarks","buyer":…} (the buyer's remarks and writes).
#include "FakeRemarkRoutes.h"
#include "FakeSellerCenter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local seller-centre double"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("port on 127.0.0.1 (0 picks one)"), QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("orders"), QStringLiteral("orders awaiting shipment at start"), QStringLiteral("count"), QStringLiteral("500")});
    parser.addOption({QStringLiteral("add-order-every"),
                      QStringLiteral("adds one order awaiting shipment every so many seconds (0: never)"), QStringLiteral("seconds"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("remark-demo"), QStringLiteral("scripts the remark outcomes of the remark demo batch")});
    parser.process(app);
    FakeSellerCenter double_(qBound(0, parser.value(QStringLiteral("orders")).toInt(), 100000));
    if (parser.isSet(QStringLiteral("remark-demo")))
        FakeRemarkDemo::scriptOutcomes(double_);
    if (!double_.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "port " << double_.port() << '\n';
    out << "hosts " << FakeSellerCenter::hostOverrides() << '\n';
    out << "ca-file " << FakeSellerCenter::authorityFile() << '\n';
    out << "chromium-flags " << double_.chromiumFlags() << '\n';
    out << "ready" << Qt::endl;
    // A merchant watching the page sees new orders arrive, as in a live shop.
    QTimer arrivals;
    const int every = qBound(0, parser.value(QStringLiteral("add-order-every")).toInt(), 86400);
    if (every > 0) {
        QObject::connect(&arrivals, &QTimer::timeout, &app, [&double_] { double_.addOrders(1); });
        arrivals.start(every * 1000);
    }
    return app.exec();
}
