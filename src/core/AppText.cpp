/*
 * Turns exceptions into display text, fills numbered templates and marks foreign text as verbatim.
 * The functions keep no state, and the platform variant is a fill with one argument.
 */
#include "AppText.h"
#include "PlatformName.h"

#include "AppError.h"
#include "JsonDecodeError.h"

namespace AppText {

QString describe(const std::exception_ptr &error, const QString &unknown)
{
    if (!error)
        return unknown;
    // The first matching handler wins, so the std::exception handler must stay below AppError,
    // which derives from it; above, it would bypass the virtual userMessage().
    try {
        std::rethrow_exception(error);
    } catch (const AppError &failure) {
        return failure.userMessage();
    } catch (const JsonDecodeError &failure) {
        return failure.describe();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return unknown;
}

QString fill(const QString &pattern, const QStringList &arguments)
{
    QString result;
    result.reserve(pattern.size());
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(u'{', at);
        if (open < 0)
            break;
        const qsizetype close = pattern.indexOf(u'}', open + 1);
        if (close < 0)
            break;
        bool isNumber = false;
        const int index = QStringView(pattern).mid(open + 1, close - open - 1).toInt(&isNumber);
        result += QStringView(pattern).mid(at, open - at);
        // toInt also accepts a sign or leading spaces; the digit test leaves "{+1}" and "{ 1}" as
        // plain text.
        if (isNumber && close > open + 1 && pattern.at(open + 1).isDigit() && index >= 0 && index < arguments.size()) {
            result += arguments.at(index);
            at = close + 1;
        } else {
            // Only the brace is copied, so a placeholder inside the rejected span is still found:
            // "{a{0}" with the argument "x" becomes "{ax".
            result += u'{';
            at = open + 1;
        }
    }
    // Copies the rest after the last placeholder, including a brace that is never closed.
    result += QStringView(pattern).mid(at);
    return result;
}

QString verbatim(const QString &text)
{
    QString inner = text;
    inner.remove(verbatimOpen).remove(verbatimClose); // a mark inside would end the span early
    return verbatimOpen + inner + verbatimClose;
}

QString platformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QString onPlatform(const QString &pattern) { return fill(pattern, {platformName()}); }

} // namespace AppText
