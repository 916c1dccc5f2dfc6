#pragma once

#include <QHash>
#include <QtGlobal>
#include <array>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>

// The label keys of one sorting batch in memory that stays level however long the batch runs:
// the newest keys exactly, with the origin of their label; the older ones only as bits of a
// filter of fixed size, which can tell that a key was surely never held but of a key it may have
// held only "maybe" (the print history, which keeps every key, answers those).
class LiveLabelKeys {
public:
    // A key is a SHA-256 digest: its bytes are already evenly spread, so they serve as the
    // filter's positions and the table's hash as they are.
    struct Key {
        std::array<quint8, 32> bytes{};
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashBits(key.bytes.data(), key.bytes.size(), seed);
        }
    };
    enum class Origin : quint8 { automatic, manual };

    // Two keys a label: the last 8,192 labels are held exactly (about 1.2 MB), a minute of a busy
    // live and far more than the list shows. A message sent again comes within seconds.
    static constexpr qsizetype defaultHeldLimit = 16'384;
    // 48 MiB, taken once the first key is let go and kept until the batch ends, sized for a day at
    // printer pace: 120 labels a second, two keys each, 20.7 million keys let go in 24 hours. A
    // fresh comment (two keys) is then a false "maybe" about once in 5,400 (1.8e-4 by the formula;
    // 32 of 200,000 measured); after eight hours once in 290 million, and after a restart into a
    // batch of 100,000 labels (200,000 keys let go at once) never in practice (below 1e-20).
    // Beyond the day the rate rises: once in 850 after 30 hours, once in 210 after 36; each
    // "maybe" costs one question to the history, never a print. (The engine looks up a third key
    // a comment, its order's mark: a false "maybe" about once in 3,600 after the day.)
    static constexpr qsizetype defaultFilterBits = qsizetype(3) << 27;

    // `filterBits` is rounded up to whole 64-bit words.
    explicit LiveLabelKeys(qsizetype heldLimit = defaultHeldLimit, qsizetype filterBits = defaultFilterBits);

    // Forgets every key and gives back the memory.
    void clear();
    void insert(const Key &key, Origin origin);
    // A key older than every one held (a stored key read back newest first): held while there is
    // room, else straight into the filter, so the newest keys stay exact whatever the load's size.
    // A key already held keeps its newer origin.
    void insertOlder(const Key &key, Origin origin);
    // A held key goes; one already let go stays a "maybe" (the history knows it is gone).
    void remove(const Key &key);

    std::optional<Origin> held(const Key &key) const;
    // Whether the key may be one of those let go: false means it surely is not.
    bool mayHaveLetGo(const Key &key) const;

    qsizetype heldCount() const { return m_held.size(); }
    qsizetype letGoCount() const { return m_letGo; }

private:
    void letGoOldest();
    void letGo(const Key &key);
    template <typename Visit> void positions(const Key &key, Visit visit) const;

    struct Held {
        Origin origin;
        quint32 turn; // when it was noted: an older entry of the order for it is not its own
    };
    struct Noted {
        Key key;
        quint32 turn;
    };

    qsizetype m_heldLimit;
    qsizetype m_filterBits;
    QHash<Key, Held> m_held;
    // Held keys, oldest first; a removed (or noted again) key's entry stays until its turn and is
    // skipped then.
    std::deque<Noted> m_order;
    quint32 m_turn = 0;
    // Zeroed by the system as each page is first touched: taking the whole of it at the first let-go
    // must not write 48 MiB on the interface thread.
    struct FreeWords {
        void operator()(quint64 *words) const { std::free(words); }
    };
    std::unique_ptr<quint64[], FreeWords> m_filter;
    qsizetype m_letGo = 0;
};
