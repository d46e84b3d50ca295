#include "common/account/ZPUtility.h"

#include "common/account/DedupStatusFile.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtilityPrivate.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>

namespace zputility {

QString profileFile(const QString &key, const QString &profile, const QVariantList &more)
{
    const QString value = ZPLocalizedString(key);
    if (value.contains(QLatin1String("%@"))) {
        const QString home = SystemLocations::homeDirectoryForProfile(profile);
        return StandardPath::standardize(
            ZPLoggerSupport::stringWithFormat(value, QVariantList{home.isNull() ? profile : home} + more));
    }
    return StandardPath::standardize(SystemLocations::expandTildeForProfile(value, profile));
}

QString configuredFile(const QString &key)
{
    // A missing key comes back as its own name: never a file in the working folder.
    const QString value = ZPLocalizedString(key);
    return value == key ? QString() : StandardPath::standardize(value);
}

QString remoteManageFile(const QString &profile)
{
    return profileFile(QStringLiteral("RemoteManageInfoPath"), profile);
}

QVariantList remoteManageRecords(const QString &profile)
{
    const QVariant root = PropertyList::read(remoteManageFile(profile));
    return root.metaType().id() == QMetaType::QVariantList ? root.toList() : QVariantList();
}

bool isMachineRecord(const QVariantMap &record, const QString &account, const QString &profile,
                     const QString &machine)
{
    const auto same = [&record](const QString &key, const QString &expected) {
        const QString value = PlistValue::stringValue(record.value(key));
        return !value.isNull() && !expected.isNull() && value == expected;
    };
    return same(QStringLiteral("cname"), account) && same(QStringLiteral("pname"), profile) &&
           same(QStringLiteral("mid"), machine);
}

} // namespace zputility

namespace {

// Catalogue numbers of the windowed application's files.
constexpr int kUserStatusForDedup = 5;
constexpr int kLoginDetails = 36;
constexpr int kThinClient = 37;
constexpr int kSyncEnableState = 56;
constexpr int kAppDefaultSettings = 118;

QString catalogued(int number)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

// The file's dictionary; nothing when the file is missing or holds something else.
std::optional<QVariantMap> dictionaryAt(const QString &path)
{
    const QVariant root = PropertyList::read(path);
    if (root.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return root.toMap();
}

QVariantMap loginDetails()
{
    return PropertyList::readDictionary(catalogued(kLoginDetails));
}

bool isMainApplication()
{
    return MainBundle::application() == MainBundle::Application::Windowed;
}

} // namespace

bool ZPUtility::isThinClient()
{
    const std::optional<QVariantMap> settings = dictionaryAt(catalogued(kThinClient));
    return settings && PlistValue::boolValue(settings->value(QStringLiteral("IsThinClient")));
}

bool ZPUtility::isPrivateCloud()
{
    const std::optional<QVariantMap> details = dictionaryAt(catalogued(kLoginDetails));
    return details && details->contains(QStringLiteral("vornsrvrport"));
}

QString ZPUtility::getVornSrvPort()
{
    const QString path =
        isMainApplication()
            ? catalogued(kLoginDetails)
            : StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")));
    const QString port =
        PlistValue::stringValue(PropertyList::readDictionary(path).value(QStringLiteral("vornsrvrport")));
    return port.isNull() ? QStringLiteral("443") : port;
}

QString ZPUtility::getVornWebSrvPort()
{
    return PlistValue::stringValue(loginDetails().value(QStringLiteral("vornwebsrvrport")));
}

QString ZPUtility::getWebSvrIP(const QString &key)
{
    const QString value = PlistValue::stringValue(loginDetails().value(key));
    return value.isNull() ? key : value;
}

QString ZPUtility::portParam()
{
    const QString portFile = zputility::configuredFile(QStringLiteral("PortFilePath"));
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(portFile, &bytes) == ZPLoggerSupport::ReadResult::Read)
        return QStringLiteral("--port=") + QString::fromUtf8(bytes);
    const QString stored = PlistValue::stringValue(loginDetails().value(QStringLiteral("vornsrvrport")));
    return QStringLiteral("--port=") + (stored.isNull() ? QStringLiteral("443") : stored);
}

void ZPUtility::writePort(const QString &text)
{
    SafeFile::replace(zputility::configuredFile(QStringLiteral("PortFilePath")), text.toUtf8(), 0644);
}

bool ZPUtility::checkDedupStatusFromPlist()
{
    return DedupStatusFile::flowsOn(PropertyList::read(catalogued(kUserStatusForDedup)));
}

bool ZPUtility::isSyncActivatedForUser()
{
    const std::optional<QVariantMap> states = dictionaryAt(catalogued(kSyncEnableState));
    return states && states->contains(User::sharedUser()->UserName().toLower());
}

bool ZPUtility::ShowHiddenFilesKey()
{
    const QVariantMap settings = PropertyList::readDictionary(catalogued(kAppDefaultSettings));
    return PlistValue::boolValue(
        settings.value(User::sharedUser()->UserName()).toMap().value(QStringLiteral("ShowHiddenFilesKey ")));
}

bool ZPUtility::EnableExcludeHiddenFiles()
{
    const QVariantMap settings =
        PropertyList::readDictionary(zputility::configuredFile(QStringLiteral("MonitorPreferenceFile")));
    return PlistValue::boolValue(settings.value(QStringLiteral("enableExcludeHiddenFilesKey")));
}

std::optional<QVariantMap> ZPUtility::GetUserDefaultsForRsyncUser(const QString &user)
{
    if (user.isNull())
        return std::nullopt;
    const QVariantMap all =
        PropertyList::readDictionary(zputility::configuredFile(QStringLiteral("ApplicationPreferenceFile")));
    const QVariant entry = all.value(user);
    if (!entry.isValid() || entry.toMap().contains(QStringLiteral("RsyncSettingsRetrieved")))
        return std::nullopt;
    return all;
}

void ZPUtility::SetSnapShotStatusTo(bool flag, const QString &user)
{
    const QString path = zputility::configuredFile(QStringLiteral("snapShotStatusDetails"));
    QVariantMap all = PropertyList::readDictionary(path);
    all.insert(user, QVariantMap{{QStringLiteral("ShowSnapshotsKey "), flag}});
    PropertyList::write(path, all);
}

bool ZPUtility::FetchSnapshotStatusForUser(const QString &user)
{
    const QVariantMap all =
        PropertyList::readDictionary(zputility::configuredFile(QStringLiteral("snapShotStatusDetails")));
    return PlistValue::boolValue(all.value(user).toMap().value(QStringLiteral("ShowSnapshotsKey ")));
}

bool ZPUtility::shouldRunCLUCommand()
{
    const QVariantMap settings =
        PropertyList::readDictionary(zputility::configuredFile(QStringLiteral("RunCLUCommand")));
    return PlistValue::intValue(settings.value(QStringLiteral("shouldRunCLUCommand"))) != 0;
}

bool ZPUtility::shouldExcludeSystemFiles()
{
    return !QFileInfo::exists(zputility::configuredFile(QStringLiteral("ExcludeSystemFilePath")));
}

bool ZPUtility::isMachineDeletedForUser(const QString &user, const QString &profile)
{
    const QString machine = machineIDForRemoteMange();
    for (const QVariant &entry : zputility::remoteManageRecords(profile))
        if (zputility::isMachineRecord(entry.toMap(), user, profile, machine))
            return true;
    return false;
}

std::optional<QVariantMap> ZPUtility::isAnyUserDeletedForProfile(const QString &profile)
{
    const QVariantList records = zputility::remoteManageRecords(profile);
    if (records.isEmpty())
        return std::nullopt;
    return records.constLast().toMap();
}
