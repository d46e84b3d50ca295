#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Appends whole lines to the engine's output or error file (or to stdout / stderr when the
// command line names none). The client tails these files while the engine runs. Error lines go
// out at once, each in a write of its own. Report lines, one or more a file, may be gathered
// (Batched): they go out at the latest kFlushDelay after the first one waiting, whenever
// kFlushBytes wait, on flush() and when the writer ends, whole lines at a time, so a run that is
// killed loses at most the lines of that moment, which the client does again anyway.
class QvornLineWriter {
public:
    enum class Fallback { StandardOutput, StandardError };
    enum class Buffering { EachLine, Batched };
    static constexpr std::chrono::milliseconds kFlushDelay{100};
    static constexpr qsizetype kFlushBytes = 64 * 1024;

    QvornLineWriter(const QString &path, Fallback fallback, Buffering buffering = Buffering::EachLine);
    ~QvornLineWriter();
    QvornLineWriter(const QvornLineWriter &) = delete;
    QvornLineWriter &operator=(const QvornLineWriter &) = delete;

    bool isOpen() const { return mFile.isOpen(); }
    QString errorString() const { return mFile.errorString(); }
    void writeLine(const QString &line);
    // Writes out every line still waiting.
    void flush();
    // The lines of `earlier` waiting are written out before each line of this one, so the two
    // files tell what happened in its order.
    void setAfter(QvornLineWriter *earlier) { mEarlier = earlier; }
    // Why the first line that did not go out whole failed; empty while every line went out.
    QString failure() const;

private:
    void writeLocked(const QByteArray &bytes);
    void flushLocked();
    void flushLater();

    QFile mFile;
    const Buffering mBuffering;
    QvornLineWriter *mEarlier = nullptr;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    QByteArray mPending;
    std::chrono::steady_clock::time_point mPendingSince;
    bool mEnding = false;
    QString mFailure;
    std::thread mFlusher; // made with the first line that waits
};
