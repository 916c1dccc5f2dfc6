#include "LegacyPrintCommands.h"

#include "services/DomainServices.h"

QCoro::Task<QStringList> fetchLegacyPrintCommands(APIClient apiClient, PrintLiveTagV3Request request)
{
    const LiveRoomsService service(std::move(apiClient));
    auto building = service.buildLegacyPrintCommands(request.toJson(), request.facebookSource.has_value());
    co_return co_await std::move(building);
}
