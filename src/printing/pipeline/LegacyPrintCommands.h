#pragma once

#include "api/APIClient.h"
#include "core/AppError.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QCoro/QCoroTask>
#include <QStringList>

// The legacy road refused a request before asking the service (a Facebook comment needs the V3
// road). Certain that nothing was produced.
class LegacyPrintRefusedError : public AppError {
public:
    explicit LegacyPrintRefusedError(const QString &message) : AppError(message) {}
};

// The service's V2 printer command strings (hexadecimal text) for a live print request, through the
// live rooms service. Kept apart so the printing side does not see the settings records.
QCoro::Task<QStringList> fetchLegacyPrintCommands(APIClient apiClient, PrintLiveTagV3Request request);
