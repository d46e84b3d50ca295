#include "QvornControl.h"

#include <QFile>
#include <QThread>

namespace {
constexpr qint64 kStepMs = 50;
}

QvornControl::QvornControl(QString cancelFile, QString bandwidthFile)
    : mCancelFile(std::move(cancelFile)), mBandwidthFile(std::move(bandwidthFile))
{
}

QString QvornControl::readTrimmed(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64)).trimmed();
}

bool QvornControl::cancelled() const
{
    return readTrimmed(mCancelFile) == QLatin1String("3");
}

int QvornControl::throttle() const
{
    return int(readTrimmed(mBandwidthFile).toDouble());
}

double QvornControl::bytesPerSecond(int throttle)
{
    // The same scale as the rsync-style engine's limit: a percent is 327.65 KiB/s.
    return throttle > 0 ? throttle * 327.65 * 1024.0 : 0.0;
}

bool QvornControl::sleep(qint64 milliseconds) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (cancelled())
            return false;
        QThread::msleep(quint64(qMin(kStepMs, milliseconds - timer.elapsed())));
    }
    return !cancelled();
}

bool QvornControl::waitWhilePaused() const
{
    while (throttle() == -1) {
        if (!sleep(kStepMs))
            return false;
    }
    return !cancelled();
}

bool QvornControl::pace(qint64 bytesSoFar, const QElapsedTimer &since) const
{
    const double rate = bytesPerSecond(throttle());
    if (rate <= 0)
        return !cancelled();
    const qint64 due = qint64(bytesSoFar * 1000.0 / rate);
    const qint64 wait = due - since.elapsed();
    return wait > 0 ? sleep(wait) : !cancelled();
}
