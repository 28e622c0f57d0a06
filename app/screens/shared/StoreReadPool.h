#pragma once

class QThreadPool;

// The one thread the screens read the store on. The store answers synchronously and may be
// busy with the download manager's writes, so the GUI thread never reads it itself; one thread
// for every screen keeps at most one large list in flight at a time.
class StoreReadPool final
{
public:
    StoreReadPool() = delete;

    static QThreadPool &pool();
    // Hands memory freed by a large read back to the system. Call it on the reading thread once
    // the read's lists are gone: the allocator keeps a thread's freed memory for that thread
    // otherwise, and a full list of a long history would stay resident between reads.
    static void releaseFreedMemory();
};
