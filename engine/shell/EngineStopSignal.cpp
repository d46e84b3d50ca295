#include "engine/shell/EngineStopSignal.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The handler may touch nothing but these.
std::atomic<int> gWriteEnd{-1};
std::atomic<int> gLastResortWriteEnd{-1};
std::atomic<EngineStopSignal::AtSignal> gAtSignal{nullptr};

void onStopSignal(int signal)
{
    const int saved = errno;
    if (const EngineStopSignal::AtSignal atSignal = gAtSignal.load())
        atSignal();
    const unsigned char number = static_cast<unsigned char>(signal);
    for (const int fd : {gWriteEnd.load(), gLastResortWriteEnd.load()})
        if (fd >= 0)
            [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    errno = saved;
}

int gReadEnd = -1;

// Waits for the first signal, then ends the process once `lastResort` has passed. A zero byte (the
// owner's end) ends the wait at any time.
void endAfterLastResort(int readEnd, std::chrono::milliseconds lastResort)
{
    unsigned char number = 0;
    for (;;) {
        const ssize_t got = ::read(readEnd, &number, 1);
        if (got == 1)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        return;
    }
    if (number == 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + lastResort;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            ::_exit(0);
        pollfd entry{readEnd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(std::min<qint64>(left.count(), 60000)));
        if (ready > 0 && ::read(readEnd, &number, 1) == 1 && number == 0)
            return;
    }
}

} // namespace

EngineStopSignal::EngineStopSignal(std::function<void(int signal)> onSignal, AtSignal atSignal,
                                   std::chrono::milliseconds lastResort)
    : mOnSignal(std::move(onSignal))
{
    int fds[2];
    if (gWriteEnd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gReadEnd = fds[0];
    gWriteEnd = fds[1];
    int lastResortFds[2];
    if (lastResort != std::chrono::milliseconds::max() && ::pipe2(lastResortFds, O_CLOEXEC) == 0) {
        ::fcntl(lastResortFds[1], F_SETFL, O_NONBLOCK);
        gLastResortWriteEnd = lastResortFds[1];
        mLastResort = std::thread([readEnd = lastResortFds[0], lastResort] {
            endAfterLastResort(readEnd, lastResort);
            ::close(readEnd);
        });
    }
    gAtSignal = atSignal;
    mNotifier = std::make_unique<QSocketNotifier>(gReadEnd, QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &mPreviousTerm);
    ::sigaction(SIGINT, &action, &mPreviousInt);
    mInstalled = true;
}

EngineStopSignal::~EngineStopSignal()
{
    if (!mInstalled)
        return;
    ::sigaction(SIGTERM, &mPreviousTerm, nullptr);
    ::sigaction(SIGINT, &mPreviousInt, nullptr);
    gAtSignal = nullptr;
    mNotifier.reset();
    if (mLastResort.joinable()) {
        // The process's own end is no longer this object's: the teardown bounds itself.
        const int writeEnd = gLastResortWriteEnd.exchange(-1);
        const unsigned char end = 0;
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &end, 1);
        mLastResort.join();
        ::close(writeEnd);
    }
    const int writeEnd = gWriteEnd.exchange(-1);
    ::close(writeEnd);
    ::close(gReadEnd);
    gReadEnd = -1;
}

void EngineStopSignal::readSignals()
{
    unsigned char numbers[16];
    ssize_t got = 0;
    while ((got = ::read(gReadEnd, numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            if (mOnSignal)
                mOnSignal(numbers[i]);
}
