/*
 * Shows one toast at a time and times its removal. `show` filters the text and fills in a missing
 * error message, then either hands the toast to `present` or queues it behind an error that has a
 * named origin. `present` publishes the toast and starts a single-shot timer; when that fires,
 * `hideIfStill` brings on the next waiting toast or clears the screen.
 */
#include "AppToastCenter.h"

#include "api/UserFacingErrorMapper.h"
#include "app/Localization.h"
#include "core/AppCancellation.h"
#include "core/FlexibleValues.h"

#include <algorithm>
#include <array>

const QString AppToastCenter::genericFailureText = QStringLiteral("操作未完成，请稍后重试");

AppToastCenter &AppToastCenter::shared()
{
    // Allocated once and never deleted, so its timer is not torn down among the static destructors
    // after the application object has gone.
    static AppToastCenter *center = new AppToastCenter;
    return *center;
}

AppToastCenter::AppToastCenter(QObject *parent) : QObject(parent)
{
    m_dismissal.setSingleShot(true);
    // The id is read when the timer fires, not when this connection is made, so one connection
    // serves each toast in turn.
    connect(&m_dismissal, &QTimer::timeout, this, [this] { hideIfStill(m_dismissalFor); });
}

int AppToastCenter::displayMilliseconds(AppToastKind kind)
{
    return kind == AppToastKind::error ? errorDisplayMs : otherDisplayMs;
}

int AppToastCenter::displayMilliseconds(AppToastKind kind, const QString &shown)
{
    // About 16 letters a second, or 8 ideographs, after a second to notice the card.
    int units = 0;
    for (const QChar c : shown) {
        // A character stored as a surrogate pair counts once: its high half lies outside the wide
        // ranges and adds 1.
        if (c.isLowSurrogate())
            continue;
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x11FF) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60);
        units += wide ? 2 : 1;
    }
    // Ten ideographs make 20 units, so 1000 + 20 * 62 = 2240 ms, raised to 2600 for an info toast
    // and 3800 for an error; a hundred make 13400 ms.
    const qint64 reading = 1000 + qint64(units) * 62;
    return int(std::clamp<qint64>(reading, displayMilliseconds(kind), longestDisplayMs));
}

void AppToastCenter::show(const QString &text, AppToastKind kind) { show(text, kind, QString()); }

void AppToastCenter::show(const QString &text, AppToastKind kind, const QString &origin)
{
    QString trimmed = trimmedUnicode(text);
    if (AppCancellation::isTechnicalMessage(trimmed))
        return;
    // A failure must never pass unseen for want of a message.
    if (trimmed.isEmpty() && kind == AppToastKind::error)
        trimmed = genericFailureText;
    if (trimmed.isEmpty())
        return;
    AppToastMessage message{QUuid::createUuid(), trimmed, kind, origin};
    // A named reporter's failure is what the merchant must read; another page's report follows it.
    if (m_message && m_message->kind == AppToastKind::error && !m_message->origin.isEmpty() &&
        m_message->origin != origin) {
        // Even a toast without an origin waits here; one from the error's own origin skips this
        // branch and replaces it at once.
        if (m_waiting.size() >= maxWaiting)
            m_waiting.removeFirst();
        m_waiting.append(std::move(message));
        return;
    }
    present(std::move(message));
}

void AppToastCenter::present(AppToastMessage message)
{
    m_dismissal.stop();
    m_message = std::move(message);
    ++m_shownCount;
    Q_EMIT toastChanged();
    m_dismissalFor = m_message->id;
    // Timed by the text the merchant reads, in the language it is drawn in.
    m_dismissal.start(displayMilliseconds(m_message->kind, L10n::tr(m_message->text)));
}

AppToastKind AppToastCenter::kindNamed(const QString &name)
{
    if (name == u"success")
        return AppToastKind::success;
    if (name == u"error")
        return AppToastKind::error;
    return AppToastKind::info;
}

void AppToastCenter::show(const QString &text, const QString &kind) { show(text, kindNamed(kind)); }

void AppToastCenter::showAutomatic(const QString &text)
{
    if (const auto kind = AppToastPolicy::automaticKind(text))
        show(text, *kind);
}

void AppToastCenter::showFailure(const std::exception_ptr &failure)
{
    if (AppCancellation::isCancellation(failure))
        return;
    show(UserFacingErrorMapper::message(failure, genericFailureText), AppToastKind::error);
}

void AppToastCenter::hideIfStill(const QUuid &id)
{
    // Only the toast this hide was started for; a newer one keeps its own time.
    if (!m_message || m_message->id != id)
        return;
    if (!m_waiting.isEmpty()) {
        // Going through `present` gives the waiting toast a full display time of its own, counted
        // from now.
        present(m_waiting.takeFirst());
        return;
    }
    m_message.reset();
    Q_EMIT toastChanged();
}

void AppToastCenter::dismiss()
{
    m_dismissal.stop();
    // Cleared even when nothing is on screen; a toast left here would come up after some later one
    // had timed out.
    m_waiting.clear();
    if (!m_message)
        return;
    m_message.reset();
    Q_EMIT toastChanged();
}
