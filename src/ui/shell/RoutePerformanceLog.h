#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

// The route timing channel: one record each time the page of the selected route is displayed
// after a navigation. The development smoke run also gets each record on standard output.
class RoutePerformanceLog : public QObject {
    Q_OBJECT
public:
    static const QString categoryName; // "RoutePerformance"

    static RoutePerformanceLog &shared();
    // "<bundle identifier>.RoutePerformance", created on first use and kept for the process.
    static const QLoggingCategory &category();
    // "route_displayed route=… source=… elapsed_ms=…" with one decimal.
    static QString recordText(const QString &route, const QString &source, double elapsedMs);

    void record(const QString &route, const QString &source, double elapsedMs);

Q_SIGNALS:
    void routeDisplayed(const QString &route, const QString &source, double elapsedMs);

private:
    RoutePerformanceLog() = default;
};
