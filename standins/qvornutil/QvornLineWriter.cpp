#include "standins/qvornutil/QvornLineWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

QvornLineWriter::QvornLineWriter(const QString &path, Fallback fallback, Buffering buffering)
    : mBuffering(buffering)
{
    if (path.isEmpty()) {
        mFile.open(fallback == Fallback::StandardOutput ? stdout : stderr, QIODevice::WriteOnly);
        return;
    }
    mFile.setFileName(path);
    // What is written goes out in one write of its own: the buffering, where there is any, is this
    // writer's, in whole lines.
    mFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

QvornLineWriter::~QvornLineWriter()
{
    {
        const std::lock_guard lock(mMutex);
        mEnding = true;
        flushLocked();
    }
    mWake.notify_all();
    if (mFlusher.joinable())
        mFlusher.join();
}

void QvornLineWriter::writeLine(const QString &line)
{
    if (!mFile.isOpen())
        return;
    if (mEarlier)
        mEarlier->flush();
    const std::lock_guard lock(mMutex);
    if (mBuffering == Buffering::EachLine) {
        QByteArray bytes = line.toUtf8();
        bytes += '\n';
        writeLocked(bytes);
        return;
    }
    if (mPending.isEmpty()) {
        mPendingSince = std::chrono::steady_clock::now();
        if (!mFlusher.joinable())
            mFlusher = std::thread([this]() { flushLater(); });
        else
            mWake.notify_all();
    }
    mPending += line.toUtf8();
    mPending += '\n';
    if (mPending.size() >= kFlushBytes)
        flushLocked();
}

void QvornLineWriter::flush()
{
    const std::lock_guard lock(mMutex);
    flushLocked();
}

QString QvornLineWriter::failure() const
{
    const std::lock_guard lock(mMutex);
    return mFailure;
}

void QvornLineWriter::flushLocked()
{
    if (mPending.isEmpty())
        return;
    writeLocked(mPending);
    mPending.clear();
}

void QvornLineWriter::writeLocked(const QByteArray &bytes)
{
    errno = 0;
    const bool whole = mFile.write(bytes) == bytes.size() && mFile.flush();
    if (!whole && mFailure.isEmpty())
        mFailure = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : mFile.errorString();
}

void QvornLineWriter::flushLater()
{
    std::unique_lock lock(mMutex);
    while (!mEnding) {
        if (mPending.isEmpty()) {
            mWake.wait(lock);
            continue;
        }
        const auto due = mPendingSince + kFlushDelay;
        if (std::chrono::steady_clock::now() < due) {
            mWake.wait_until(lock, due);
            continue;
        }
        flushLocked();
    }
}
