#include "ui/pages/printerconnection/DriverPageSetupModel.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

DriverPageSetupModel::DriverPageSetupModel(QObject *parent) : QObject(parent) {}

QVariantList DriverPageSetupModel::mediaOptions() const
{
    QVariantList list;
    if (!m_request)
        return list;
    for (const QString &name : m_request->media) {
        QString label = name;
        if (const auto size = MacDriverPrinterService::mediaSizePoints(name)) {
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
    QPointer<DriverPageSetupModel> self(this);
    const quint64 generation = ++m_generation;
    m_request = std::move(request);
    m_result.reset();
    Q_EMIT changed();
    while (self && self->m_generation == generation && self->m_request)
        co_await qCoro(self.data(), &DriverPageSetupModel::closed);
    if (!self || self->m_generation != generation)
        co_return std::nullopt;
    co_return std::optional<QJsonObject>(self->m_result);
}

void DriverPageSetupModel::accept(int mediaIndex, int resolutionIndex)
{
    if (!m_request)
        return;
    QJsonObject chosen;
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
    m_result = std::move(result);
    m_request.reset();
    Q_EMIT changed();
    Q_EMIT closed();
}
