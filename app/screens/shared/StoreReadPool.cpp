#include "StoreReadPool.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QThreadPool &StoreReadPool::pool()
{
    // Never destroyed: a read may still be running while static objects are torn down.
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

void StoreReadPool::releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
