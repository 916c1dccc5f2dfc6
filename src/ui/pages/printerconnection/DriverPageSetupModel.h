#pragma once

#include "printing/transport/BlockingCall.h"
#include "printing/transport/CupsPrinterService.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The small page-setup dialog of a print queue: paper and resolution. The print-queue service
// asks through present(); the dialog binds to the open request and answers with accept() or
// cancel().
class DriverPageSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the printer connection view model")
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString queueName READ queueName NOTIFY changed)
    Q_PROPERTY(QVariantList mediaOptions READ mediaOptions NOTIFY changed)
    Q_PROPERTY(QStringList resolutionOptions READ resolutionOptions NOTIFY changed)
    Q_PROPERTY(int mediaIndex READ mediaIndex NOTIFY changed)
    Q_PROPERTY(int resolutionIndex READ resolutionIndex NOTIFY changed)
public:
    explicit DriverPageSetupModel(QObject *parent = nullptr);
    // An open request ends as cancelled, so that its caller never waits for a dialog that is gone.
    ~DriverPageSetupModel() override;

    bool active() const { return m_request.has_value(); }
    QString queueName() const { return m_request ? m_request->queueName : QString(); }
    // {"name": PWG name, "label": "40 × 30 mm"}
    QVariantList mediaOptions() const;
    QStringList resolutionOptions() const { return m_request ? m_request->resolutions : QStringList(); }
    int mediaIndex() const;
    int resolutionIndex() const;

    // Shows the dialog and ends when it closes: the chosen options, or nothing when cancelled.
    // A request still open is cancelled first.
    QCoro::Task<std::optional<QJsonObject>> present(DriverPageSetupRequest request);

    Q_INVOKABLE void accept(int mediaIndex, int resolutionIndex);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void closed();

private:
    void finish(std::optional<QJsonObject> result);

    std::optional<DriverPageSetupRequest> m_request;
    // The open request's answer; its caller waits on it, not on this object.
    std::shared_ptr<BlockingCall::SharedFlight<std::optional<QJsonObject>>> m_answer;
};
