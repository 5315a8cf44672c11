#include "support/crash_trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// What the process is doing, kept as text the handler only has to write out: nothing in a
// signal handler may allocate, and after a heap fault the allocator is the broken part.
char g_phase[512] = "before the tests";

// When the running test began (steady clock, ms), or 0 between tests; the watchdog reads it.
std::atomic<long long> g_testStartedMs{0};

long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setPhase(const char *format, const ::testing::TestInfo &test)
{
    std::snprintf(g_phase, sizeof g_phase, format, test.test_suite_name(), test.name());
}

class PhaseListener final : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        setPhase("in %s.%s", test);
        g_testStartedMs = steadyMs();
    }
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        g_testStartedMs = 0;
        setPhase("after %s.%s", test);
    }
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        // Static destructors, the exit handlers of Qt and OpenSSL run from here on.
        const std::size_t used = std::strlen(g_phase);
        std::snprintf(g_phase + used, sizeof g_phase - used, ", exiting after the tests");
    }
};

void say(const char *text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= std::size_t(written);
    }
}

void onFatalSignal(int signal)
{
    const char *name = sigabbrev_np(signal);
    say("\n*** test process got SIG");
    say(name ? name : "?");
    say(" ");
    say(g_phase);
    say("; stack (addr2line -Cfipe BINARY OFFSETS names the offsets):\n");
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    say("*** end of stack\n");
    // SA_RESETHAND put the default action back: the process still dies of this signal, with
    // the status and core file it would have had.
    std::raise(signal);
}

// CTest kills a test that outlives its limit without a word of where it stood. Shortly before
// that, the main thread is made to abort instead, so the handler above prints its stack.
void watchOverTheTimeLimit(pthread_t mainThread)
{
    const char *limit = std::getenv("RAVLEN_TEST_TIME_LIMIT");
    const long long limitMs = limit ? std::atoll(limit) * 1000 : 0;
    // Aborting early leaves time to print before CTest's own kill.
    const long long abortAfterMs = limitMs - 10000;
    if (abortAfterMs <= 0)
        return;
    std::thread([mainThread, abortAfterMs] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long long started = g_testStartedMs;
            if (started != 0 && steadyMs() - started > abortAfterMs) {
                say("\n*** the test ran close to its time limit: aborting to show where the main thread stands\n");
                ::pthread_kill(mainThread, SIGABRT);
                return;
            }
        }
    }).detach();
}

} // namespace

void installCrashTrace()
{
    // CTest reads through a pipe: without this, a failure printed just before a kill is lost.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    ::testing::UnitTest::GetInstance()->listeners().Append(new PhaseListener);

    // The first backtrace loads the unwinder, which allocates; do it now, not in the handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    // A stack of its own, so a stack overflow can still be reported.
    static char altStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer reports bad accesses better itself; only aborts are left to us.
    for (const int signal : {SIGABRT})
#else
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
#endif
        ::sigaction(signal, &action, nullptr);
    watchOverTheTimeLimit(::pthread_self());
}

} // namespace testsupport
