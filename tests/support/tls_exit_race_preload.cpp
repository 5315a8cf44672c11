// Preloaded into a test process (LD_PRELOAD) by the TlsThreadExitRace test: makes the rare
// exit-time interleaving happen every time. A thread that ends sleeps inside OpenSSL's
// per-thread cleanup, after OpenSSL ran the thread's stop handlers and before it takes the
// thread's handler list out of its global register, while main runs the exit handlers; the
// last exit handler then waits for that thread to finish. Without mds::keepTlsLibraryUntilExit()
// OpenSSL's own exit handler frees the register under the sleeping thread and the process
// aborts with a corrupted heap. Only the order of events changes, no result.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

namespace {

pthread_key_t g_exitingKey;
thread_local bool t_exiting = false;
thread_local const void *t_firstOnce = nullptr;
thread_local bool t_held = false;

void markExiting(void *)
{
    t_exiting = true;
}

struct Start {
    void *(*routine)(void *);
    void *arg;
};

void *startMarked(void *arg)
{
    const Start start = *static_cast<Start *>(arg);
    std::free(arg);
    // Our key was made before OpenSSL's, so its destructor runs first when the thread ends.
    pthread_setspecific(g_exitingKey, reinterpret_cast<void *>(1));
    return start.routine(start.arg);
}

void waitForEndingThreads()
{
    usleep(300 * 1000);
}

__attribute__((constructor)) void setUp()
{
    pthread_key_create(&g_exitingKey, markExiting);
    // Registered before anything else, so it runs after every other exit handler.
    std::atexit(waitForEndingThreads);
}

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    auto *start = static_cast<Start *>(std::malloc(sizeof(Start)));
    *start = Start{routine, arg};
    return real(thread, attr, startMarked, start);
}

// OpenSSL's thread-exit cleanup asks for its handler register twice: to run the thread's stop
// handlers, then to remove the thread's list. The wait goes between the two.
extern "C" int CRYPTO_THREAD_run_once(void *once, void (*init)(void))
{
    using RunOnce = int (*)(void *, void (*)(void));
    static const auto real = reinterpret_cast<RunOnce>(dlsym(RTLD_NEXT, "CRYPTO_THREAD_run_once"));
    if (t_exiting && !t_held) {
        if (!t_firstOnce) {
            t_firstOnce = once;
        } else if (once == t_firstOnce) {
            t_held = true;
            usleep(50 * 1000);
        }
    }
    return real(once, init);
}
