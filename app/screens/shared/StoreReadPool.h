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
};
