#pragma once

#include "api/APIClient.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"

#include <QCoro/QCoroTask>
#include <QStringList>

// The service's V2 printer command strings (hexadecimal text) for a live print request, through the
// live rooms service. Kept apart so the printing side does not see the settings records.
QCoro::Task<QStringList> fetchLegacyPrintCommands(APIClient apiClient, PrintLiveTagV3Request request);
