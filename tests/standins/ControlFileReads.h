#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

// The transfer engine's stand-in reads its control files (cancel, throttle) again only when they
// change. A test that touches one and sees it read back knows the run is alive in the loop that
// watches it, past all it does before: the sign a check that the run is still waiting stands
// behind, in place of a pause.
class ControlFileReads {
public:
    explicit ControlFileReads(const QString &path)
        : mPath(path), mName(QFile::encodeName(QFileInfo(path).fileName()))
    {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd >= 0)
            ::inotify_add_watch(mFd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                IN_CLOSE_NOWRITE);
    }
    ~ControlFileReads()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    ControlFileReads(const ControlFileReads &) = delete;
    ControlFileReads &operator=(const ControlFileReads &) = delete;

    // Touches the file's times, which leaves what it holds as it was, and waits until a reader has
    // opened it and closed it without writing.
    bool touchAndWaitForRead(int milliseconds = 15000)
    {
        if (mFd < 0)
            return false;
        takeReads();
        if (::utimensat(AT_FDCWD, QFile::encodeName(mPath).constData(), nullptr, 0) != 0)
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            pollfd ready{mFd, POLLIN, 0};
            ::poll(&ready, 1, int(qMax<qint64>(1, milliseconds - timer.elapsed())));
            if (takeReads() > 0)
                return true;
        }
        return false;
    }

private:
    int takeReads()
    {
        int reads = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(mFd, buffer, sizeof buffer);
            if (length <= 0)
                return reads;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len > 0 && std::strcmp(event->name, mName.constData()) == 0)
                    ++reads;
            }
        }
    }

    QString mPath;
    QByteArray mName;
    int mFd = -1;
};
