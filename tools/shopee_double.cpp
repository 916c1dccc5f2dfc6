// Runs the local double of the Shopee sites for scripts/run (the tests use the same class in
// process). Standard output starts with one "key value" line each, then "ready":
//   stand-in <host:port>   (NIMBREL_SHOPEE_HOSTS: every Shopee host is reached through it)
//   browser <path>         (NIMBREL_BROWSER: chromium that accepts the double's certificate)
//   room <input>           (each seeded live room: a share link, a "uid:" identity, a shop page)
#include "FakeShopee.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {
const char usage[] = R"(Usage: nimbrel-shopee-double [folder]
Serves the Shopee sites' double over HTTPS until it is ended. The browser wrapper is written into
folder (default: the temporary folder). Standard output starts with one "key value" line each,
then "ready":
  stand-in <host:port>   NIMBREL_SHOPEE_HOSTS: every Shopee host is reached through it
  browser <path>         NIMBREL_BROWSER: chromium that accepts the double's certificate
  room <input>           each seeded live room: a share link, a "uid:" identity, a shop page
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
    FakeShopee double_;
    double_.seedDemo();
    if (!double_.start()) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    const QString folder = app.arguments().value(1, QDir::tempPath());
    QTextStream out(stdout);
    out << "stand-in " << double_.standIn() << '\n';
    out << "browser " << FakeShopee::writeBrowserWrapper(folder) << '\n';
    out << "room https://sg.shp.ee/demo\n";
    out << "room uid:sg:880002\n";
    out << "room https://shopee.sg/nimbrel.shop\n";
    out << "ready" << Qt::endl;
    return app.exec();
}
