/*
 * Wraps SQLite's default file layer so that a test can stall a commit while it writes its log. The
 * constructor copies the default VFS, replaces its xOpen and registers the copy, so a file opened
 * through it gets kMethods, which forwards to the real file. Only write checks the log flag and
 * calls maybeHold, which blocks the writing thread until release or the time limit. A test calls
 * hold, starts a commit on another thread, polls isWriteHeld and then calls release. m_mutex
 * guards the flag and the count these threads share.
 */
#pragma once

// A VFS over the default one, made the default while it lives, that can hold every write to a
// write-ahead log until released: a commit that hangs in the disk, neither failing nor returning.
// Connections opened while it lives use it; it must outlive them.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

class HeldWalWrites {
public:
    // However long a test holds a write, it goes on after this.
    static constexpr std::chrono::seconds longestHold{120};

    HeldWalWrites()
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "held-wal-writes";
        // SQLite allocates szOsFile bytes for each open file, so the size covers this wrapper and
        // the real file that open places right behind it.
        m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.pAppData = this;
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~HeldWalWrites()
    {
        // Wakes waiting writers first, since they use the mutex and the condition of this object.
        release();
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    // SQLite keeps the address of m_vfs and pAppData keeps this, so the object must stay where it
    // was built.
    HeldWalWrites(const HeldWalWrites &) = delete;
    HeldWalWrites &operator=(const HeldWalWrites &) = delete;

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    // True while a writer waits inside a held write.
    bool isWriteHeld() const
    {
        // Can stay true for a moment after release, until the woken writer gets the mutex and
        // lowers the count.
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }

private:
    struct File {
        sqlite3_file base;
        HeldWalWrites *owner;
        bool wal;
        sqlite3_file *real;
    };
    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }

    void maybeHold()
    {
        std::unique_lock lock(m_mutex);
        if (!m_holding)
            return;
        ++m_waiting;
        // Waiting gives up the mutex, so hold, release and isWriteHeld still work meanwhile. After
        // a timeout m_holding is still true, and the next log write waits up to 120 seconds again.
        m_changed.wait_for(lock, longestHold, [this] { return !m_holding; });
        --m_waiting;
    }

    static int open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *self = static_cast<HeldWalWrites *>(vfs->pAppData);
        auto *held = reinterpret_cast<File *>(file);
        held->owner = self;
        held->wal = (flags & SQLITE_OPEN_WAL) != 0;
        held->real = reinterpret_cast<sqlite3_file *>(held + 1);
        // SQLite calls xClose even after a failed open if pMethods is set. Null here, mirrored
        // into base below, keeps close from reaching a real file that never opened.
        held->real->pMethods = nullptr;
        // The real VFS gets its own pointer, because pAppData in the copy now holds this.
        const int result = self->m_real->xOpen(self->m_real, name, held->real, flags, outFlags);
        held->base.pMethods = held->real->pMethods ? &kMethods : nullptr;
        return result;
    }
    static int close(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset)
    {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    }
    static int write(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
    {
        auto *held = reinterpret_cast<File *>(f);
        // Writes to the database file itself, as in a checkpoint, pass at once.
        if (held->wal)
            held->owner->maybeHold();
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    }
    static int truncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
    static int sync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
    static int fileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int lock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file *f, int *out)
    {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
    static int sectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
    {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file *f, int offset, int n, int flags)
    {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
    // No memory-mapped pages: every read goes through xRead.
    static int fetch(sqlite3_file *, sqlite3_int64, int, void **out)
    {
        *out = nullptr;
        return SQLITE_OK;
    }
    static int unfetch(sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; }

    // The order is fixed by sqlite3_io_methods. Version 3 announces the shared-memory calls, which
    // a write-ahead log needs, and the fetch pair.
    static constexpr sqlite3_io_methods kMethods{3,        &close,     &read,   &write,  &truncate,
                                                 &sync,    &fileSize,  &lock,   &unlock, &checkReservedLock,
                                                 &fileControl, &sectorSize, &deviceCharacteristics,
                                                 &shmMap,  &shmLock,   &shmBarrier, &shmUnmap, &fetch, &unfetch};

    sqlite3_vfs *m_real = nullptr;
    sqlite3_vfs m_vfs{};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_waiting = 0;
};
