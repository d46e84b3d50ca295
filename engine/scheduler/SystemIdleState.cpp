#include "engine/scheduler/SystemIdleState.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SystemIdleState::markerPath(const QString &profile)
{
    if (profile.isEmpty())
        return {};
    return StandardPath::standardize(
        SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("SystemIdleStateFilePath")), profile));
}

void SystemIdleState::timerBeginsIdling()
{
    change(true);
}

void SystemIdleState::timerFinishedIdling()
{
    change(false);
}

void SystemIdleState::change(bool idle)
{
    mIdle = idle;
    const QString profile = mSettings.consoleProfile ? mSettings.consoleProfile() : QString();
    const QString marker = markerPath(profile);
    if (!marker.isEmpty()) {
        // A failed write or removal is not reported: the readers then keep the earlier state.
        runWithProfileUserRights(profile, [&] {
            if (!idle)
                return QFile::remove(marker) || !QFileInfo::exists(marker);
            QDir().mkpath(QFileInfo(marker).absolutePath());
            return SafeFile::replace(marker, QByteArray(), 0644);
        });
    }
    if (mSettings.refreshBandwidth)
        mSettings.refreshBandwidth();
}
