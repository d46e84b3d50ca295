#pragma once

#include <QElapsedTimer>
#include <QString>

// The control files the client writes while the engine runs: the cancel file ("1" running, "3"
// stop) and the bandwidth-throttle file (a share of the line in percent, "-1" paused). They are
// read afresh at every check, which the engine makes between chunks and every 50 ms while it waits.
class QvornControl {
public:
    QvornControl(QString cancelFile, QString bandwidthFile);

    bool cancelled() const;
    // The throttle value; 0 when there is none.
    int throttle() const;
    // Bytes per second allowed by a throttle value; 0 for no limit.
    static double bytesPerSecond(int throttle);

    // Waits while the throttle says pause; false when cancelled meanwhile.
    bool waitWhilePaused() const;
    // Waits until bytes sent since the timer started fit the throttle; false when cancelled.
    bool pace(qint64 bytesSoFar, const QElapsedTimer &since) const;
    // Sleeps in short steps; false when cancelled meanwhile.
    bool sleep(qint64 milliseconds) const;

private:
    static QString readTrimmed(const QString &path);
    QString mCancelFile;
    QString mBandwidthFile;
};
