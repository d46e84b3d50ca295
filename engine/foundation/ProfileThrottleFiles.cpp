#include "engine/foundation/ProfileThrottleFiles.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"

#include <QFileInfo>

namespace {

// A throttle is a per-cent value; anything longer is no throttle of ours.
constexpr qint64 kMaxValueBytes = 64;

QString besideFirst(const QString &first)
{
    return QFileInfo(first).path() + QLatin1Char('/') + ProfileThrottleFiles::kSecondName;
}

} // namespace

ProfileThrottleFiles::Paths ProfileThrottleFiles::paths(const QString &profile, const QString &account)
{
    const QString first = ProfileAccountFiles::path(kKey, profile, account);
    if (first.isEmpty())
        return {};
    return {first, besideFirst(first)};
}

bool ProfileThrottleFiles::write(const QString &profile, const QString &account, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    return ProfileAccountFiles::withEachProfileFile(kKey, profile, account, [&bytes](const QString &first) {
        for (const QString &file : {first, besideFirst(first)}) {
            QString error;
            if (!SafeFile::replace(file, bytes, 0600, &error)) {
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("The throttle file %1 is not written: %2").arg(file, error), true);
                return false;
            }
        }
        return true;
    });
}

std::optional<QString> ProfileThrottleFiles::read(const QString &profile, const QString &account)
{
    const QString keeper = profile.isEmpty() ? ProfileAccountFiles::profileKeeping(kKey, account) : profile;
    const QString first = paths(keeper, account).first;
    if (first.isEmpty())
        return std::nullopt;
    const ProfileFiles::Content content = ProfileFiles::read(first, keeper, kMaxValueBytes);
    if (!content.ok())
        return std::nullopt;
    return QString::fromUtf8(content.bytes).trimmed();
}
