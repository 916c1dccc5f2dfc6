/*
 * Keeps at most one open page-setup request and carries its answer back to the coroutine that
 * asked for it. present() stores the request and waits on a shared flight; accept(), cancel(), a
 * newer present() and destruction all end in finish(), which drops the request and completes that
 * flight.
 */
#include "ui/pages/printerconnection/DriverPageSetupModel.h"

#include <QPointer>

DriverPageSetupModel::DriverPageSetupModel(QObject *parent) : QObject(parent) {}

DriverPageSetupModel::~DriverPageSetupModel() { finish(std::nullopt); }

QVariantList DriverPageSetupModel::mediaOptions() const
{
    QVariantList list;
    if (!m_request)
        return list;
    for (const QString &name : m_request->media) {
        QString label = name;
        // A side is turned from points into millimetres at 72 points to 25.4 mm: 113.4 points give
        // "40.0", shown as "40". A name without a readable size is its own label.
        if (const auto size = CupsPrinterService::mediaSizePoints(name)) {
            const auto mm = [](double points) { return QString::number(points * 25.4 / 72.0, 'f', 1).remove(QStringLiteral(".0")); };
            label = mm(size->width()) + QStringLiteral(" × ") + mm(size->height()) + QStringLiteral(" mm");
        }
        list.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("label"), label}});
    }
    return list;
}

int DriverPageSetupModel::mediaIndex() const
{
    return m_request ? int(m_request->media.indexOf(m_request->currentMedia)) : -1;
}

int DriverPageSetupModel::resolutionIndex() const
{
    return m_request ? int(m_request->resolutions.indexOf(m_request->currentResolution)) : -1;
}

QCoro::Task<std::optional<QJsonObject>> DriverPageSetupModel::present(DriverPageSetupRequest request)
{
    if (m_request)
        finish(std::nullopt);
    // The coroutine holds its own reference to the flight and touches no member after the wait, so
    // it can still end once this object is destroyed.
    auto answer = std::make_shared<BlockingCall::SharedFlight<std::optional<QJsonObject>>>();
    m_answer = answer;
    m_request = std::move(request);
    Q_EMIT changed();
    auto answered = answer->join();
    co_return co_await std::move(answered);
}

void DriverPageSetupModel::accept(int mediaIndex, int resolutionIndex)
{
    if (!m_request)
        return;
    QJsonObject chosen;
    // An index outside the list, such as the -1 for an unlisted current value, leaves its key out.
    // The answer is then still an object, unlike a cancel.
    if (mediaIndex >= 0 && mediaIndex < m_request->media.size())
        chosen.insert(QStringLiteral("media"), m_request->media.at(mediaIndex));
    if (resolutionIndex >= 0 && resolutionIndex < m_request->resolutions.size())
        chosen.insert(QStringLiteral("printer-resolution"), m_request->resolutions.at(resolutionIndex));
    finish(chosen);
}

void DriverPageSetupModel::cancel() { finish(std::nullopt); }

void DriverPageSetupModel::finish(std::optional<QJsonObject> result)
{
    if (!m_request)
        return;
    // Request and answer are cleared before the flight completes, so a caller that resumes at once
    // and presents again finds nothing open.
    m_request.reset();
    if (auto answer = std::exchange(m_answer, nullptr))
        answer->finish(std::optional<std::optional<QJsonObject>>(std::move(result)), nullptr);
    Q_EMIT changed();
    Q_EMIT closed();
}
