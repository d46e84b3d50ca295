#include "engine/legacy/LegacyExclusionFilter.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SystemLocations.h"

#include <QSet>

LegacyExclusionFilter::LegacyExclusionFilter(Settings settings)
    : mSettings(std::move(settings)),
      mRules(QuarvelOperationFileExcludeController::Flavour::LegacyManager)
{
    mRules.setUserName(mSettings.account);
    mRules.setProfileName(mSettings.profile);
}

void LegacyExclusionFilter::traceRules(const QStringList &keys)
{
    const auto write = [this](const QString &line, bool flush) {
        if (mSettings.trace)
            mSettings.trace(line, flush);
        else
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(line, flush);
    };
    write(QStringLiteral("Files/Folders exclusion based on full/partial name:"), false);
    for (const QString &key : keys)
        write(key, false);
    write(QString(), true);
}

QStringList LegacyExclusionFilter::filter(const QStringList &paths)
{
    std::lock_guard lock(mLock);
    mRules.initializeExcludeDictionary();
    mSkippedFiles.clear();
    const QStringList keys = mRules.ruleKeys();
    if (mRules.hasPartialRules()) {
        if (mLoggingCount % 10 == 0)
            traceRules(keys);
        ++mLoggingCount;
    }
    if (!mRules.hasAnyRule())
        return paths;

    QStringList kept;
    quint64 recorded = 0;
    if (mRules.isRootStarInExcludeList()) {
        // The whole batch counts as one excluded entry.
        mSkippedFiles.append(paths.join(QLatin1Char('\n')));
        recorded = 1;
    } else {
        const QString volumes = SystemLocations::volumesRoot();
        const QSet<QString> keySet(keys.cbegin(), keys.cend());
        const bool everything = keySet.contains(QStringLiteral("/")) || keySet.contains(QStringLiteral("*"));
        QSet<QString> seen;
        for (const QString &path : paths) {
            const bool skip = (everything && !path.startsWith(volumes)) || keySet.contains(path) ||
                              seen.contains(path) || !mRules.shouldConsiderForBackup(path);
            if (skip) {
                mSkippedFiles.append(path);
                ++recorded;
                continue;
            }
            seen.insert(path);
            kept.append(path);
        }
    }
    if (recorded > 0) {
        if (!mSettings.restore)
            mExcludedFilesCount += recorded;
        mExcluded = true;
    }
    return kept;
}

bool LegacyExclusionFilter::isExcludedFromBackupSet() const
{
    std::lock_guard lock(mLock);
    return mExcluded;
}
