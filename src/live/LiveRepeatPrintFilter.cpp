/*
 * Keeps the time of the last recorded print per commenter and trimmed amount, and tells whether a
 * new one falls within the interval. Asking purges old entries but records nothing, so a print
 * must be recorded for later questions to see it.
 */
#include "LiveRepeatPrintFilter.h"

#include "models/TextRules.h"

bool LiveRepeatPrintFilter::shouldFilter(const QString &userID, const QString &amount, bool onlySameNumber,
                                         double interval, const QDateTime &now)
{
    for (auto user = m_recentByUser.begin(); user != m_recentByUser.end();) {
        for (auto entry = user->begin(); entry != user->end();) {
            const double age = double(entry.value().msecsTo(now)) / 1000.0;
            // With an interval of 5, an entry aged 4.999 s still filters and one aged 5.000 s is
            // erased.
            if (age < interval)
                ++entry;
            else
                entry = user->erase(entry);
        }
        if (user->isEmpty())
            user = m_recentByUser.erase(user);
        else
            ++user;
    }
    if (userID.isEmpty())
        return false;
    const auto found = m_recentByUser.constFind(userID);
    if (found == m_recentByUser.constEnd() || found->isEmpty())
        return false;
    if (onlySameNumber)
        return found->contains(TextRules::trimmed(amount));
    return true;
}

void LiveRepeatPrintFilter::record(const QString &userID, const QString &amount, const QDateTime &now)
{
    // Without an id, unrelated commenters would share one entry.
    if (userID.isEmpty())
        return;
    m_recentByUser[userID].insert(TextRules::trimmed(amount), now);
}
