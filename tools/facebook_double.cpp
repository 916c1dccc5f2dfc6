// Runs the local doubles of the Facebook site and comment gateway for scripts/run (the tests use
// the same classes in process). Standard output starts with one "key value" line each, then "ready":
//   hosts <setting>          (NIMBREL_FACEBOOK_HOSTS)
//   browser <path>           (NIMBREL_BROWSER: chromium that accepts the doubles' certificates)
//   room <link>              (each seeded live video)
//   backend-rooms <file>     (the back-end double's two Facebook rooms, a JSON array)
// The merchant signs in on the double's sign-in page (any password); every subscribed live video
// then gets a new comment every few seconds.
#include "FacebookCompactWriter.h"
#include "FakeFacebookDemo.h"
#include "FakeFacebookGateway.h"
#include "FakeFacebookSite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>

namespace {
const char usage[] = R"(Usage: nimbrel-facebook-double [folder]
Serves the doubles of the Facebook site and comment gateway until it is ended. The browser
wrapper and the back-end rooms file are written into folder (default: the temporary folder).
Standard output starts with one "key value" line each, then "ready":
  hosts <setting>          NIMBREL_FACEBOOK_HOSTS
  browser <path>           NIMBREL_BROWSER: chromium that accepts the doubles' certificates
  room <link>              each seeded live video
  backend-rooms <file>     the back-end double's two Facebook rooms, a JSON array
The merchant signs in on the double's sign-in page (any password), which the browser opens at
the first Facebook connection; every subscribed live video then gets a comment every 3 s.
)";
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString first = app.arguments().value(1);
    if (first == u"--help" || first == u"-h") {
        QTextStream(stdout) << usage;
        return 0;
    }
    if (first.startsWith(u'-') || app.arguments().size() > 2) {
        QTextStream(stderr) << usage;
        return 2;
    }
    FakeFacebookSite site;
    FakeFacebookGateway gateway;
    if (!site.start() || !gateway.start()) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    site.setGatewayEndpoint(gateway.endpoint());
    FakeFacebookDemo::seed(site);
    // The live has started: what a viewer wrote before the connection never prints.
    gateway.setPacketsOnSubscribe({FacebookCompactWriter::commentPacket({}, std::nullopt, true)});

    int number = 0;
    QTimer comments;
    QObject::connect(&comments, &QTimer::timeout, [&] {
        FakeFacebookDemo::sendComments(gateway, ++number, QDateTime::currentSecsSinceEpoch());
    });
    comments.start(3000);

    const QString folder = app.arguments().value(1, QDir::tempPath());
    const QString roomsFile = folder + QStringLiteral("/facebook-backend-rooms.json");
    QFile rooms(roomsFile);
    if (!rooms.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        rooms.write(QJsonDocument(FakeFacebookDemo::backendRooms(site)).toJson()) < 0) {
        QTextStream(stderr) << "cannot write " << roomsFile << '\n';
        return 1;
    }
    rooms.close();
    QTextStream out(stdout);
    out << "hosts " << site.hostsSetting(gateway.host()) << '\n';
    out << "browser " << FakeFacebookSite::writeBrowserWrapper(folder) << '\n';
    out << "room " << site.watchURL(FakeFacebookDemo::ownLive) << '\n';
    out << "room " << site.watchURL(FakeFacebookDemo::pageLive) << '\n';
    out << "backend-rooms " << roomsFile << '\n';
    out << "ready" << Qt::endl;
    return app.exec();
}
