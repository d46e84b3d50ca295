#include "engine/remote/ConsoleRemoteInstall.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleSettingsFollowUp.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString recordPath()
{
    const QString key = QStringLiteral("AdminRemoteInstallDetails");
    const QString value = ZPLocalizedString(key);
    return value == key ? QString() : StandardPath::standardize(value);
}

} // namespace

bool ConsoleRemoteInstall::acceptInstallId(const QString &parent, qint64 id)
{
    const QString path = recordPath();
    if (path.isEmpty()) {
        remoteTrace(QStringLiteral("Remote install of parent account %1 refused: no install record configured").arg(parent));
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QuarvelScheduleFile::Lock lock(path);
    QVariantMap record = PropertyList::readDictionary(path);
    if (record.contains(parent) && record.value(parent).toString().toLongLong() >= id)
        return false;
    record.insert(parent, QString::number(id));
    // The id is recorded before the hand-off, so a failed one is not retried for the same id.
    return PropertyList::write(path, record, PropertyList::Format::Xml, nullptr, 0644);
}

void ConsoleRemoteInstall::recordInstallId(const QString &parent, qint64 id)
{
    const QString path = recordPath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QuarvelScheduleFile::Lock lock(path);
    QVariantMap record = PropertyList::readDictionary(path);
    record.insert(parent, QString::number(id));
    PropertyList::write(path, record, PropertyList::Format::Xml, nullptr, 0644);
}

bool ConsoleRemoteInstall::fromAdminItem(const QString &itemText, const QString &parent)
{
    if (itemText.isEmpty())
        return false;
    const auto items = ConsoleItemLine::items(itemText);
    if (items.isEmpty())
        return false;
    if (!acceptInstallId(parent, items.first().value(QStringLiteral("id")).toString().toLongLong()))
        return false;
    remoteTrace(QStringLiteral("Installing app from admin propagation for parent account : %1").arg(parent));
    handOff();
    return true;
}

void ConsoleRemoteInstall::handOff(const QString &profile, bool propagated)
{
    const QString target = profile.isEmpty() ? ZPUtilityBase::currentConsoleUserName() : profile;
    if (!target.isEmpty() && ConsoleSettingsFollowUp::installed()->handInstallToMonitor(target)) {
        remoteTrace(propagated ? QStringLiteral("Prop:Software Update Intsall the new update available")
                               : QStringLiteral("Software Update Intsall the new update available"));
        return;
    }
    remoteTrace(propagated ? QStringLiteral("Prop:Software Update Intsall the newupdate available")
                           : QStringLiteral("Software Update Intsall the newupdate available"));
    // The request lies in the profile's own folder, written with the user's rights, so the user's
    // monitor can remove it once taken and no other user's monitor sees it; the monitor is then
    // started in the user's session to take it. With nobody at the console the request waits for
    // the user who was there last, and the monitor takes it at its next start.
    const QString owner = target.isEmpty() ? ZPUtilityBase::lastConsoleUserName() : target;
    if (owner.isEmpty()) {
        remoteTrace(QStringLiteral("Remote install request not written: no console user"));
        return;
    }
    const QString expanded =
        SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("ApplicationUserFolderPath")), owner);
    const QString folder = expanded.startsWith(QLatin1Char('/')) ? StandardPath::standardize(expanded) : QString();
    QString error;
    const bool written = !folder.isEmpty() && runWithProfileUserRights(owner, [&] {
        return FileModes::makeFolder(folder, 0700) &&
               SafeFile::replace(folder + QStringLiteral("/remoteInstall"), QByteArrayLiteral("remoteInstall"), 0600, &error);
    });
    if (!written) {
        remoteTrace(QStringLiteral("Remote install request not written for profile %1: %2").arg(owner, error));
        return;
    }
    if (!target.isEmpty())
        ConsoleSettingsFollowUp::installed()->startMonitor(target);
}
