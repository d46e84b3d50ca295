#include "platform/RtcWakeAlarm.h"

#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "platform/SystemErrorText.h"
#include "platform/ZPLocalizedString.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("RTCWakeAlarmFilePath");
const QString kDefaultPath = QStringLiteral("/sys/class/rtc/rtc0/wakealarm");

QString systemError()
{
    return SystemErrorText::of(errno);
}

// The alarm is an attribute file of the kernel: written in place, never through a link.
bool writeValue(const QString &path, const QByteArray &value, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError();
        return false;
    }
    const bool written = SafeFile::writeAll(fd, value);
    if (!written && error)
        *error = systemError();
    ::close(fd);
    return written;
}

} // namespace

QString RtcWakeAlarm::alarmFilePath()
{
    const QString configured = ZPLocalizedString(kKey);
    if (configured.isEmpty() || configured == kKey)
        return kDefaultPath;
    return StandardPath::standardize(configured);
}

bool RtcWakeAlarm::scheduleWakeAt(const QDateTime &date, QString *error)
{
    const QString path = alarmFilePath();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("this machine has no wake alarm at %1").arg(path);
        return false;
    }
    const qint64 seconds = date.toSecsSinceEpoch();
    if (!date.isValid() || seconds <= QDateTime::currentSecsSinceEpoch()) {
        if (error)
            *error = QStringLiteral("the wake time has passed");
        return false;
    }
    // The kernel refuses a new alarm while another is pending: clear it first.
    if (!writeValue(path, QByteArrayLiteral("0\n"), error))
        return false;
    return writeValue(path, QByteArray::number(seconds) + '\n', error);
}

QDateTime RtcWakeAlarm::pendingWake()
{
    QFile file(alarmFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool ok = false;
    const qint64 seconds = file.readAll().trimmed().toLongLong(&ok);
    if (!ok || seconds <= 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds);
}
