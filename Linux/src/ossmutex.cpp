// The one process-wide mutex of the core library (error-checking, so a double enter is refused).
#include <pthread.h>

#include <cerrno>

#include "corelog.h"
#include "corememory.h"
#include "oss.h"

namespace {
// Wraps one heap-allocated pthread mutex behind init, delete, enter and leave calls that return 0
// or -1. The pointer doubles as the state: while it is NULL, enter and leave fail with EINVAL
// without calling pthread. OSSInitialize creates the mutex and OSSUninitialize deletes it, so
// users of the lock must stay between the two.
pthread_mutex_t* g_ossCriticalSection = NULL;
}

SD_INT32 OSSInitCriticalSection()
{
    pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(CoreZMalloc(sizeof(pthread_mutex_t)));
    if (mutex == NULL) {
        CoreLogMessage(CORE_MSG_ERROR, "OSSInitCriticalSection: Unable to allocate memory for mutex");
        return -1;
    }
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    int rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) {
        CoreFree(mutex);
        return -1;
    }
    // Set only once the mutex is ready, so a failed start does not publish a half-built one.
    g_ossCriticalSection = mutex;
    return 0;
}

SD_INT32 OSSDeleteCriticalSection()
{
    if (g_ossCriticalSection == NULL)
        return -1;
    int rc = pthread_mutex_destroy(g_ossCriticalSection);
    // On failure the memory and the pointer are kept, as the mutex may still be held; the delete
    // can be tried again once it has been left.
    if (rc != 0) {
        if (rc == EBUSY)
            CoreLogMessage(CORE_MSG_ERROR, "OSSDeleteCriticalSection: The mutex is currently locked!");
        return -1;
    }
    CoreFree(g_ossCriticalSection);
    g_ossCriticalSection = NULL;
    return 0;
}

SD_INT32 OSSEnterCriticalSection()
{
    int rc = g_ossCriticalSection != NULL ? pthread_mutex_lock(g_ossCriticalSection) : EINVAL;
    if (rc == 0)
        return 0;
    if (rc == EINVAL)
        CoreLogMessage(CORE_MSG_ERROR, "OSSEnterCriticalSection: The mutex has not been properly initialized!");
    else if (rc == EDEADLK)
        CoreLogMessage(CORE_MSG_ERROR, "OSSEnterCriticalSection: The mutex is already locked by the caller!");
    return -1;
}

SD_INT32 OSSLeaveCriticalSection()
{
    int rc = g_ossCriticalSection != NULL ? pthread_mutex_unlock(g_ossCriticalSection) : EINVAL;
    if (rc == 0)
        return 0;
    // The error-checking type answers EPERM when a thread other than the owner tries to leave.
    if (rc == EPERM)
        CoreLogMessage(CORE_MSG_ERROR, "OSSLeaveCriticalSection: The caller does not own the mutex!");
    else if (rc == EINVAL)
        CoreLogMessage(CORE_MSG_ERROR, "OSSLeaveCriticalSection: The mutex has not been properly initialized!");
    return -1;
}
