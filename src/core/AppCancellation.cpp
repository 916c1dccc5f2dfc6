/*
 * Decides whether a failure or a status text stands for a cancelled operation. Errors are judged
 * by their type, with the pointer overload unwrapping its exception for the reference overload;
 * texts are matched against fixed phrases, whole or after a colon.
 */
#include "AppCancellation.h"

#include "AppError.h"
#include "URLError.h"
#include "FlexibleValues.h"

#include <array>

namespace {
// Compared with lower-cased text, so a phrase added here must be in lower case.
constexpr std::array<const char16_t *, 18> cancellationPhrases = {
    u"cancelled", u"canceled", u"cancelled.", u"canceled.",
    u"the operation was cancelled", u"the operation was canceled",
    u"the operation was cancelled.", u"the operation was canceled.",
    u"the request was cancelled", u"the request was canceled",
    u"the request was cancelled.", u"the request was canceled.",
    u"a task was cancelled", u"a task was canceled", u"a task was cancelled.", u"a task was canceled.",
    u"已取消", u"已取消。",
};
constexpr std::array<const char16_t *, 3> phraseSeparators = {u": ", u":", u"："};
} // namespace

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
    // Rethrowing a null pointer is undefined behaviour, so no error counts as no cancellation.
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

bool AppCancellation::isTechnicalMessage(const QString &text)
{
    const QString t = trimmedUnicode(text).toLower();
    for (const char16_t *phrase : cancellationPhrases) {
        if (t == QStringView(phrase))
            return true;
    }
    if (t.contains(u"swift.cancellationerror"))
        return true;
    // Both parts are required: -999 alone could be an ordinary number in a text.
    if (t.contains(u"nsurlerrordomain") && t.contains(u"-999"))
        return true;
    // Catches a wrapped reason: "Load failed: Cancelled" ends with ": cancelled" and matches,
    // while "Order 5 cancelled" has no separator and does not.
    for (const char16_t *separator : phraseSeparators) {
        for (const char16_t *phrase : cancellationPhrases) {
            if (t.endsWith(QStringView(separator).toString() + QStringView(phrase)))
                return true;
        }
    }
    return false;
}
