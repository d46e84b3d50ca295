#include "engine/legacy/UnavailableLegacyJob.h"

#include "engine/legacy/LegacyJobProgressMessages.h"

#include "common/logging/ZPBackupProgressLogger.h"

UnavailableLegacyJob::UnavailableLegacyJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate)
    : mStart(std::move(start)), mDelegate(std::move(delegate))
{
}

LegacyJobFactory UnavailableLegacyJob::factory()
{
    return [](const LegacyJobStart &start, const std::shared_ptr<LegacyJobDelegate> &delegate) {
        return std::make_shared<UnavailableLegacyJob>(start, delegate);
    };
}

QString UnavailableLegacyJob::operationName(const LegacyJobStart &start)
{
    if (start.jobType == QLatin1String("LocalIntRestore") ||
        (start.jobType == QLatin1String("IntRestore") && start.localDiskRestore))
        return QStringLiteral("IntLocalRestore");
    return start.jobType;
}

void UnavailableLegacyJob::start()
{
    const QString reason = QString::fromLatin1(kReason);
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("%1 of user %2 in profile %3 not run: %4").arg(mStart.jobType, mStart.user, mStart.profile, reason),
        true);
    const auto delegate = mDelegate.lock();
    if (!delegate)
        return;
    const QVariantMap data{{QStringLiteral("ErrorString"), reason},
                           {QStringLiteral("Profile"), mStart.profile},
                           {QStringLiteral("isRemoteStart"), mStart.remoteStart ? QStringLiteral("1") : QStringLiteral("0")},
                           {QStringLiteral("succesFileCount"), QStringLiteral("0")},
                           {QStringLiteral("failureFileCount"), QStringLiteral("0")}};
    delegate->sendProgress(
        LegacyJobProgressMessages::message(operationName(mStart), QStringLiteral("FailWithError"), mStart.user, data),
        QString(), mStart.user);
    delegate->OperationFinishedForUser(mStart.user, mStart.versionRestore ? QStringLiteral("IntRestore") : mStart.jobType,
                                       mStart.profile);
}
