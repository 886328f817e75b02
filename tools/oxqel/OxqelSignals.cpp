#include "OxqelSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/core/OxFileReplace.h"

namespace {
constexpr int kStopping[] = {SIGINT, SIGTERM, SIGHUP};
constexpr time_t kWindDownSeconds = 10;

int g_signal = 0;  // under the mutex of stoppable()
sigset_t g_taken;

// The work that a signal stops, and what stopping it leaves.
struct Stoppable {
    std::mutex mutex;
    std::function<void()> stop;
    std::string outcome;
};
Stoppable& stoppable() {
    static Stoppable instance;
    return instance;
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

[[noreturn]] void endBy(int sig, std::string outcome) {
    // The first caller ends the process; a second one waits here for that.
    static std::mutex ending;
    ending.lock();
    OxFileReplace::abandonAll();
    if (outcome.empty()) {
        const std::lock_guard<std::mutex> lock(stoppable().mutex);
        outcome = stoppable().outcome;
    }
    std::fprintf(stderr, "oxqel: stopped by %s%s%s\n", signalName(sig), outcome.empty() ? "" : ": ",
                 outcome.c_str());
    std::fflush(stderr);
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void takeSignals() {
    int sig = 0;
    while (sigwait(&g_taken, &sig) != 0) {
    }
    bool stopping = false;
    {
        // Under the lock: whoever sees the signal has come also sees the work stopped, and
        // may close what the stop touched.
        const std::lock_guard<std::mutex> lock(stoppable().mutex);
        g_signal = sig;
        if (stoppable().stop) {
            stoppable().stop();
            stopping = true;
        }
    }
    if (stopping) {
        // The command ends the process once its work has stopped; a second signal, or
        // work that does not stop, ends it from here.
        const timespec windDown{kWindDownSeconds, 0};
        sigtimedwait(&g_taken, nullptr, &windDown);
    }
    endBy(sig, {});
}
}  // namespace

void oxqelHandleSignals() {
    ::signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&g_taken);
    for (int sig : kStopping) {
        // A signal the tool was started to ignore (nohup, a background job) stays ignored.
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&g_taken, sig);
    }
    pthread_sigmask(SIG_BLOCK, &g_taken, nullptr);
    try {
        std::thread(takeSignals).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &g_taken, nullptr);  // no thread: the default ending
    }
}

bool oxqelInterrupted() {
    const std::lock_guard<std::mutex> lock(stoppable().mutex);
    return g_signal != 0;
}

void oxqelEndOnSignal(const std::string& outcome) {
    int sig = 0;
    {
        const std::lock_guard<std::mutex> lock(stoppable().mutex);
        sig = g_signal;
    }
    endBy(sig, outcome);
}

OxqelStoppable::OxqelStoppable(std::function<void()> stop, std::string outcome) {
    const std::lock_guard<std::mutex> lock(stoppable().mutex);
    stoppable().stop = std::move(stop);
    stoppable().outcome = std::move(outcome);
}

OxqelStoppable::~OxqelStoppable() {
    const std::lock_guard<std::mutex> lock(stoppable().mutex);
    stoppable().stop = nullptr;
    stoppable().outcome.clear();
}
