#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

// The control files the client writes while the engine runs: the cancel file ("1" running, "3"
// stop) and the bandwidth-throttle file (a share of the line in percent, "-1" paused). Every check
// sees what the files hold at that moment; the engine checks between files and chunks and every
// 50 ms while it waits. A file is read again only after the kernel reported a change in its folder
// (inotify), so a check between two files costs one system call; where no watch can be set (or it
// was lost) the file is read at every check. The folder is watched for names that come and go,
// each file for what it holds, so other files written beside them cost the checks nothing.
// Checks may come from several threads.
class QvornControl {
public:
    QvornControl(QString cancelFile, QString bandwidthFile);
    ~QvornControl();
    QvornControl(const QvornControl &) = delete;
    QvornControl &operator=(const QvornControl &) = delete;

    bool cancelled() const;
    // The throttle value; 0 when there is none.
    int throttle() const;
    // Bytes per second allowed by a throttle value; 0 for no limit.
    static double bytesPerSecond(int throttle);
    // The pace the storage engine keeps at a throttle value: a share of the line, so 100 percent or
    // more is the whole line and nothing is held back; 0 for no limit.
    static double pacedBytesPerSecond(int throttle);

    // Waits while the throttle says pause; false when cancelled meanwhile.
    bool waitWhilePaused() const;
    // Waits until bytes sent since the timer started fit the throttle; false when cancelled.
    bool pace(qint64 bytesSoFar, const QElapsedTimer &since) const;
    // Sleeps in short steps; false when cancelled meanwhile.
    bool sleep(qint64 milliseconds) const;

private:
    struct Watched {
        QString path;
        QByteArray name; // in its folder, as the kernel names it in events
        int watch = -1;  // the folder's; -1: read at every check
        int fileWatch = -1; // the file's own, while it stands
        bool stale = true;
        QString value;
    };
    void watch(Watched *file);
    // Sets the watch on what the file holds (none while no file stands there).
    void watchContent(Watched *file) const;
    QString current(Watched *file) const;
    // The file's value, read again when it is stale or unwatched; with the mutex held and the
    // events taken.
    QString refreshed(Watched *file) const;
    // Marks the files whose folder events name them as stale; a lost watch reads at every check.
    void takeEvents() const;
    static QString readTrimmed(const QString &path);

    mutable QMutex mMutex;
    int mNotify = -1;
    mutable Watched mCancel;
    mutable Watched mBandwidth;
};
