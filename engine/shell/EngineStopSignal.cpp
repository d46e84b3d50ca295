#include "shell/EngineStopSignal.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may touch nothing but this descriptor.
std::atomic<int> gWriteEnd{-1};

void onStopSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = gWriteEnd.load();
    if (fd >= 0)
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    errno = saved;
}

int gReadEnd = -1;

} // namespace

EngineStopSignal::EngineStopSignal(std::function<void(int signal)> onSignal) : mOnSignal(std::move(onSignal))
{
    int fds[2];
    if (gWriteEnd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gReadEnd = fds[0];
    gWriteEnd = fds[1];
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
    mNotifier.reset();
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
