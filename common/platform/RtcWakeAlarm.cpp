#include "common/platform/RtcWakeAlarm.h"

#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/ZPLocalizedString.h"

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
Result<bool> writeValue(const QString &path, const QByteArray &value)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Result<bool>::failure(systemError());
    const bool written = SafeFile::writeAll(fd, value);
    const QString reason = written ? QString() : systemError();
    ::close(fd);
    return written ? Result<bool>::success(true) : Result<bool>::failure(reason);
}

} // namespace

QString RtcWakeAlarm::alarmFilePath()
{
    const QString configured = ZPLocalizedString(kKey);
    if (configured.isEmpty() || configured == kKey)
        return kDefaultPath;
    return StandardPath::standardize(configured);
}

Result<bool> RtcWakeAlarm::scheduleWakeAt(const QDateTime &date)
{
    const QString path = alarmFilePath();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return Result<bool>::failure(QStringLiteral("this machine has no wake alarm at %1").arg(path));
    const qint64 seconds = date.toSecsSinceEpoch();
    if (!date.isValid() || seconds <= QDateTime::currentSecsSinceEpoch())
        return Result<bool>::failure(QStringLiteral("the wake time has passed"));
    // The kernel refuses a new alarm while another is pending: clear it first.
    if (Result<bool> cleared = writeValue(path, QByteArrayLiteral("0\n")); !cleared)
        return cleared;
    return writeValue(path, QByteArray::number(seconds) + '\n');
}
