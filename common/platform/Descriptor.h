#pragma once

#include <unistd.h>

// An open file descriptor closed when it goes: the fd-relative file work of the engine and the
// platform layer holds its descriptors in these.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : mFd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd)
    {
        close();
        mFd = fd;
    }
    int get() const { return mFd; }

private:
    void close()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    int mFd;
};
