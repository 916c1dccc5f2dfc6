#include "AppCancellation.h"

#include "AppError.h"
#include "URLError.h"

bool AppCancellation::isCancellation(const std::exception &error)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return true;
    if (auto url = dynamic_cast<const URLError *>(&error))
        return url->code() == URLError::Code::cancelled;
    return false;
}

bool AppCancellation::isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isCancellation(e);
    } catch (...) {
        return false;
    }
}
