#include "LegacyPrintCommands.h"

#include "services/DomainServices.h"

QCoro::Task<QStringList> fetchLegacyPrintCommands(APIClient apiClient, PrintLiveTagV3Request request)
{
    const LiveRoomsService service(std::move(apiClient));
    QStringList commands;
    try {
        auto building = service.buildLegacyPrintCommands(request.toJson());
        commands = co_await std::move(building);
    } catch (const CommentError &refusal) {
        // Refused before any call: its own type tells it apart from a failed request.
        throw LegacyPrintRefusedError(refusal.userMessage());
    }
    co_return commands;
}
