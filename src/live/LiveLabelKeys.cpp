#include "LiveLabelKeys.h"

#include <cstring>
#include <new>

namespace {
// The optimum for a day's keys in the filter's bits (about 19 bits a key).
constexpr int filterProbes = 12;
} // namespace

LiveLabelKeys::LiveLabelKeys(qsizetype heldLimit, qsizetype filterBits)
    : m_heldLimit(std::max<qsizetype>(1, heldLimit)), m_filterBits((std::max<qsizetype>(64, filterBits) + 63) / 64 * 64)
{
}

void LiveLabelKeys::clear()
{
    m_held = {};
    std::deque<Noted>().swap(m_order);
    m_filter.reset();
    m_letGo = 0;
}

template <typename Visit> void LiveLabelKeys::positions(const Key &key, Visit visit) const
{
    // Double hashing over the digest's first 16 bytes; each probe is mapped onto the bits by a
    // multiplication, which needs no power of two.
    quint64 first = 0;
    quint64 step = 0;
    std::memcpy(&first, key.bytes.data(), sizeof first);
    std::memcpy(&step, key.bytes.data() + sizeof first, sizeof step);
    step |= 1;
    for (int probe = 0; probe < filterProbes; ++probe) {
        const quint64 mixed = first + quint64(probe) * step;
        visit(quint64((static_cast<unsigned __int128>(mixed) * quint64(m_filterBits)) >> 64));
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
    letGo(oldest.key);
}

void LiveLabelKeys::letGo(const Key &key)
{
    if (!m_filter) {
        // calloc of this size maps fresh pages, which read as zero without being written.
        m_filter.reset(static_cast<quint64 *>(std::calloc(size_t(m_filterBits / 64), sizeof(quint64))));
        if (!m_filter)
            throw std::bad_alloc();
    }
    positions(key, [this](quint64 bit) { m_filter[bit / 64] |= quint64(1) << (bit % 64); });
    ++m_letGo;
}

void LiveLabelKeys::insertOlder(const Key &key, Origin origin)
{
    if (m_held.contains(key))
        return;
    if (m_held.size() >= m_heldLimit || qsizetype(m_order.size()) >= 2 * m_heldLimit) {
        letGo(key);
        return;
    }
    m_held.insert(key, Held{origin, ++m_turn});
    m_order.push_front(Noted{key, m_turn});
}

void LiveLabelKeys::remove(const Key &key) { m_held.remove(key); }

std::optional<LiveLabelKeys::Origin> LiveLabelKeys::held(const Key &key) const
{
    const auto found = m_held.constFind(key);
    return found == m_held.constEnd() ? std::nullopt : std::optional(found->origin);
}

bool LiveLabelKeys::mayHaveLetGo(const Key &key) const
{
    if (!m_filter)
        return false;
    bool all = true;
    positions(key, [this, &all](quint64 bit) { all = all && (m_filter[bit / 64] >> (bit % 64) & 1) != 0; });
    return all;
}
