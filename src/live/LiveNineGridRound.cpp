/*
 * Keeps a round's entries, end time and countdown in step and emits changed() after changing them.
 * No timer runs here: a round whose time has passed still counts as running until expireIfDue() is
 * called, and the countdown moves only when set.
 */
#include "LiveNineGridRound.h"

#include <QUuid>
#include <algorithm>
#include <limits>

bool LiveNineGridRound::contains(const QString &normalizedKey) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const LiveNineGridEntry &entry) { return entry.normalizedKey == normalizedKey; });
}

void LiveNineGridRound::markPrinted(const QString &key, const QString &normalizedKey, const QDateTime &now,
                                    int windowSeconds)
{
    // Must come first: otherwise a print after the window would join the old entries instead of
    // opening a new round.
    expireIfDue(now);
    if (!m_endsAt) {
        const int window = std::max(1, windowSeconds);
        m_entries.clear();
        m_endsAt = now.addSecs(window);
        m_countdown = window;
    }
    // A repeat adds no entry, and a later print does not extend the window.
    if (!contains(normalizedKey))
        m_entries.append({QUuid::createUuid(), key, normalizedKey, now});
    Q_EMIT changed();
}

void LiveNineGridRound::end()
{
    m_endsAt.reset();
    m_countdown = 0;
    m_entries.clear();
    Q_EMIT changed();
}

bool LiveNineGridRound::expireIfDue(const QDateTime &now)
{
    // The end instant itself already counts as over.
    if (!m_endsAt || *m_endsAt > now)
        return false;
    end();
    return true;
}

bool LiveNineGridRound::restart(const QDateTime &now, qint64 seconds)
{
    if (!m_endsAt)
        return false;
    const int window = int(std::clamp<qint64>(seconds, 1, std::numeric_limits<int>::max()));
    m_endsAt = now.addSecs(window);
    m_countdown = window;
    Q_EMIT changed();
    return true;
}

void LiveNineGridRound::showCountdown(int seconds)
{
    m_countdown = seconds;
    Q_EMIT changed();
}
