#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Paths and small file writes of the windowed application's account files. Catalogue numbers
// resolve through the path catalogue for the signed-in account; configuration keys through the
// configuration table, "~" expanded and formatted with the account where they take one.
namespace QVAccountFiles {

enum Catalogue : int {
    DestinationDrivePermissionCheck = 4,
    DestinationDrivePath = 6,
    LocalRestoreDestinationDrivePath = 7,
    ApplicationRootFolderPath = 10,
    DeamonPreferencePath = 12,
    BackupsetPath = 20,
    networkDriveBackupSetPath = 21,
    LocalBackupsetPath = 22,
    MultiplePCStateFilePath = 25,
    LoginDetailsFilePath = 36,
    LastUserLoginDetailsFilePath = 52,
    UserFolder = 57,
    RootUserFolder = 58,
    STunnelConfName = 62,
    STunnelPIDName = 63,
    SchedulerSettingsFile = 66,
    MachineAdoptStatus = 68,
    LDBFolder = 70,
    BGFilePath = 73,
    LDBLocalFolder = 74,
    BackupsetSizePath = 80,
    LocalBackupsetSizePath = 86,
    RestoreSetSizePath = 87,
    BackupsetSizeFlagPath = 88,
    LocalBackupsetSizeFlagPath = 89,
    LocalDriveUsedSpace = 91,
    ProxySetting = 98,
    VornUserDetails = 104,
    EncPrefKeyPath = 110,
    EncKeyPath = 111,
    RestoresetPath = 114,
    LocalRestoresetPath = 115,
    LocalRestoreSetSizePath = 116,
    DatabaseReIndexingStatusPath = 117,
    EnumerationVerifySelectionSettings = 120,
    DeviceInfoPath = 122,
    RootDeviceInfoPath = 123,
    ArchiveCleanupRecreateDBDetails = 124,
};

QString catalogue(int number);
// The configuration value as a path: "~" expanded, "%@" filled with `account` when given.
QString setting(const QString &key, const QString &account = QString());

// Property-list dictionary of a file; empty when missing or not a dictionary.
QVariantMap readDictionary(const QString &path);
// Whole-file writes, owner-only (0600) unless said; the folder is made when missing. Failures are
// traced, never reported: no caller acts on them.
bool writeDictionary(const QString &path, const QVariantMap &value);
bool writeText(const QString &path, const QString &text);
std::optional<QString> readText(const QString &path);
void removeFile(const QString &path);
bool exists(const QString &path);

// The request to open on the logs view ("ViewLogsInQuarvel"): the user's own marker in the
// user's application folder, beside the monitor's requests, so no machine-wide file decides it.
QString viewLogsRequest();

// The account's folders ("UserFolder", "RootUserFolder") with any missing parents.
void makeFolders();

void trace(const QString &message);

} // namespace QVAccountFiles
