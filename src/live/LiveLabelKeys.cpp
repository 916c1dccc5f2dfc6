#include "LiveLabelKeys.h"

namespace {
constexpr int filterProbes = 7;
constexpr int probeBits = 24; // log2(filterBits): seven probes take 21 of the digest's 32 bytes
static_assert((qsizetype(1) << probeBits) == LiveLabelKeys::filterBits);
static_assert(filterProbes * probeBits <= 32 * 8);
} // namespace

LiveLabelKeys::LiveLabelKeys(qsizetype heldLimit) : m_heldLimit(std::max<qsizetype>(1, heldLimit)) {}

void LiveLabelKeys::clear()
{
    m_held = {};
    std::deque<Noted>().swap(m_order);
    std::vector<quint64>().swap(m_filter);
    m_letGo = 0;
}

template <typename Visit> void LiveLabelKeys::positions(const Key &key, Visit visit)
{
    for (int probe = 0; probe < filterProbes; ++probe) {
        const quint8 *at = key.bytes.data() + probe * 3;
        visit(quint32(at[0]) | quint32(at[1]) << 8 | quint32(at[2]) << 16);
    }
}

void LiveLabelKeys::insert(const Key &key, Origin origin)
{
    const auto found = m_held.find(key);
    if (found != m_held.end()) {
        found->origin = origin;
        return;
    }
    m_held.insert(key, Held{origin, ++m_turn});
    m_order.push_back(Noted{key, m_turn});
    // Removed keys leave entries behind: the order is kept within twice the limit as well.
    while (m_held.size() > m_heldLimit || qsizetype(m_order.size()) > 2 * m_heldLimit)
        letGoOldest();
}

void LiveLabelKeys::letGoOldest()
{
    const Noted oldest = m_order.front();
    m_order.pop_front();
    const auto found = m_held.find(oldest.key);
    if (found == m_held.end() || found->turn != oldest.turn)
        return;
    m_held.erase(found);
    if (m_filter.empty())
        m_filter.assign(size_t(filterBits / 64), 0);
    positions(oldest.key, [this](quint32 bit) { m_filter[bit / 64] |= quint64(1) << (bit % 64); });
    ++m_letGo;
}

void LiveLabelKeys::remove(const Key &key) { m_held.remove(key); }

std::optional<LiveLabelKeys::Origin> LiveLabelKeys::held(const Key &key) const
{
    const auto found = m_held.constFind(key);
    return found == m_held.constEnd() ? std::nullopt : std::optional(found->origin);
}

bool LiveLabelKeys::mayHaveLetGo(const Key &key) const
{
    if (m_filter.empty())
        return false;
    bool all = true;
    positions(key, [this, &all](quint32 bit) { all = all && (m_filter[bit / 64] >> (bit % 64) & 1) != 0; });
    return all;
}
