/*
 * Formats the display time of a route as one line of text and sends it to the logging category, to
 * standard output if the smoke switch is set, and to listeners through a signal.
 */
#include "RoutePerformanceLog.h"

#include "platform/BundleInfo.h"

#include <QProcessEnvironment>
#include <cstdio>

const QString RoutePerformanceLog::categoryName = QStringLiteral("RoutePerformance");

namespace {
const QString smokeSwitch = QStringLiteral("NIMBREL_ROUTE_PERF_SMOKE");
}

RoutePerformanceLog &RoutePerformanceLog::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static RoutePerformanceLog *log = new RoutePerformanceLog;
    return *log;
}

const QLoggingCategory &RoutePerformanceLog::category()
{
    // The category keeps a pointer to its name: both live as long as the process.
    static const QByteArray name = (BundleInfo::bundleIdentifier() + u'.' + categoryName).toUtf8();
    static const QLoggingCategory channel(name.constData(), QtInfoMsg);
    return channel;
}

QString RoutePerformanceLog::recordText(const QString &route, const QString &source, double elapsedMs)
{
    // The texts are filled in together, so a percent sign in a route name is not taken for a
    // placeholder. 12.345 is written as 12.3.
    return QStringLiteral("route_displayed route=%1 source=%2 elapsed_ms=%3")
        .arg(route, source, QString::number(elapsedMs, 'f', 1));
}

void RoutePerformanceLog::record(const QString &route, const QString &source, double elapsedMs)
{
    const QString text = recordText(route, source, elapsedMs);
    qCInfo(category).noquote() << text;
    if (QProcessEnvironment::systemEnvironment().value(smokeSwitch) == u"1") {
        const QByteArray line = (text + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        // Piped output is buffered, so without the flush a reader would get the line late.
        std::fflush(stdout);
    }
    Q_EMIT routeDisplayed(route, source, elapsedMs);
}
