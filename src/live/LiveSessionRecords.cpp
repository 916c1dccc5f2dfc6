#include "LiveSessionRecords.h"

bool LiveSeenMessageIds::insert(const QString &id)
{
    if (m_ids.contains(id))
        return false;
    m_ids.insert(id);
    m_order.append(id);
    while (m_ids.size() > capacity) {
        m_ids.remove(m_order.at(m_front));
        ++m_front;
    }
    // Drops the forgotten front now and then so the order list stays near the capacity.
    if (m_front > capacity) {
        m_order.remove(0, m_front);
        m_front = 0;
    }
    return true;
}

void LiveSeenMessageIds::clear()
{
    m_ids.clear();
    m_order.clear();
    m_front = 0;
}

void LiveCommentContextLookup::finish(std::optional<LiveCommentUserContextResponse> answer)
{
    if (done)
        return;
    done = true;
    result = std::move(answer);
    Q_EMIT finished();
}
