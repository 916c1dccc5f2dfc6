// Runs the local doubles of the Facebook site and comment gateway for scripts/run (the tests use
// the same classes in process). Standard output starts with one "key value" line each, then "ready":
//   hosts <setting>   (NIMBREL_FACEBOOK_HOSTS)
//   browser <path>    (NIMBREL_BROWSER: chromium that accepts the doubles' certificates)
//   room <link>       (each seeded live video)
// The merchant signs in on the double's sign-in page (any password); the live videos then push a
// new comment every few seconds.
#include "FacebookCompactWriter.h"
#include "FakeFacebookGateway.h"
#include "FakeFacebookSite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeFacebookSite site;
    FakeFacebookGateway gateway;
    if (!site.start() || !gateway.start()) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    site.setGatewayEndpoint(gateway.endpoint());
    site.setAccount(QStringLiteral("100001"), QStringLiteral("Demo Seller"), -1);
    site.addIdentity({QStringLiteral("200001"), QStringLiteral("Demo Shoe Shop"), {}});
    site.setManagedPages({QStringLiteral("200001")});
    const QString ownLive = QStringLiteral("5000000001");
    const QString pageLive = QStringLiteral("5000000002");
    site.addVideo({ownLive, QStringLiteral("100001"), QStringLiteral("Evening sale"), FakeFacebookVideo::State::live, true});
    // The gateway double pushes to every connection: one live, and the Page's video has ended.
    site.addVideo({pageLive, QStringLiteral("200001"), QStringLiteral("New shoes"), FakeFacebookVideo::State::ended, true});
    gateway.setPacketsOnSubscribe({FacebookCompactWriter::commentPacket({}, std::nullopt, true)});

    int number = 0;
    QTimer comments;
    QObject::connect(&comments, &QTimer::timeout, [&] {
        ++number;
        FacebookCompactWriter::Comment comment;
        comment.video = ownLive;
        comment.number = QString::number(number);
        comment.authorID = QString::number(900 + number % 7);
        comment.name = QStringLiteral("Viewer ") + QString::number(number % 7);
        comment.text = QStringLiteral("+%1").arg(number % 3 + 1);
        comment.createdTime = QDateTime::currentSecsSinceEpoch();
        gateway.send(FacebookCompactWriter::commentPacket({comment}));
    });
    comments.start(3000);

    const QString folder = app.arguments().value(1, QDir::tempPath());
    QTextStream out(stdout);
    out << "hosts " << site.hostsSetting(gateway.host()) << '\n';
    out << "browser " << FakeFacebookSite::writeBrowserWrapper(folder) << '\n';
    out << "room " << site.watchURL(ownLive) << '\n';
    out << "ready" << Qt::endl;
    return app.exec();
}
