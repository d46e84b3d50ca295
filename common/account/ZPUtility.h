#pragma once

#include "common/utility/ZPUtilityBase.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class ClientUser;
class QProcess;
class User;

// Process-wide helpers shared by the three applications: the pure ones of ZPUtilityBase and
// those that read the account record, its settings files, the network and processes.
class ZPUtility : public ZPUtilityBase {
public:
    // ---- The account's view of the machine (ZPUtilityAccount.cpp).
    // In the windowed application the account's machine name (empty unless the account is a Vorn
    // account); elsewhere the computer's reduced name.
    static QString machineName();
    // "/" and the computer's folder name in the signed-in account.
    static QString mpcName();
    // isWifiDiskForUser for the signed-in account's own drive list and destination.
    static int isWifiDisk();

    // ---- Setting flags, each read from its file on every call (ZPUtilitySettings.cpp). A missing
    // file or entry gives the fixed default named, never an error.
    static bool isThinClient();
    // Whether the signed-in account's login details hold a "vornsrvrport".
    static bool isPrivateCloud();
    // The storage server's port of the login details; "443" when none is stored. The engine and
    // the monitor read it from the last sign-in details.
    static QString getVornSrvPort();
    // Null when none is stored.
    static QString getVornWebSrvPort();
    // The login details' entry under the key; the key itself when there is none.
    static QString getWebSvrIP(const QString &key);
    // "--port=" and the port file's whole text, else the login details' port, else 443.
    static QString portParam();
    static void writePort(const QString &text);
    // False (enumeration not done) only for an "EnumerationStatus" of exactly "0".
    static bool checkDedupStatusFromPlist();
    static bool isSyncActivatedForUser();
    static bool ShowHiddenFilesKey();
    static bool EnableExcludeHiddenFiles();
    // The whole settings dictionary (all users) while the user's settings were not yet taken over;
    // nothing for a null user, a user without an entry, or one already marked "RsyncSettingsRetrieved".
    static std::optional<QVariantMap> GetUserDefaultsForRsyncUser(const QString &user);
    // Replaces the user's whole entry with {"ShowSnapshotsKey ": flag}.
    static void SetSnapShotStatusTo(bool flag, const QString &user);
    static bool FetchSnapshotStatusForUser(const QString &user);
    static bool shouldRunCLUCommand();
    static bool shouldExcludeSystemFiles();
    // Whether the profile's remote-management records name this machine's deletion for the user.
    static bool isMachineDeletedForUser(const QString &user, const QString &profile);
    // The last record of the profile's remote-management record file.
    static std::optional<QVariantMap> isAnyUserDeletedForProfile(const QString &profile);

    // ---- Reachability (ZPUtilityNetwork.cpp): requests to the service's web site ("WebSiteURL").
    // Whether the front page answers with any content; in the engine and the monitor, with a
    // proxy set, the proxy check below answers instead.
    static bool isActiveInternetAvailable();
    // Whether the front page answers with status 200 through the configured proxy.
    static bool isActiveInternetAvailableProxyCheck();

    // ---- The engine's extras: console user, machine and account files (ZPUtilityEngine.cpp).
    // The console user when the system knows a home folder for it, else the last console user.
    static QString getConsoleUserName();
    // "machineId" of the "RootMachineInfoPath" file, else the serial number without "/"; null
    // when neither exists.
    static QString machineIDForRemoteMange();
    // The serial number, or "null".
    static QString machineIDForNullCheck();
    // n characters of "A-Z0-9".
    static QString randomStringOfLength(int length);
    // A hardware summary, kept in the "MachineDetails" file once made.
    static QString machineDetails();
    // The dotted address of the last IPv4 interface entry (loopback included); "error" when none.
    static QString getIPAddress();
    static QString MacOSVersionWithBugfix();
    // Whether the system is at least major.minor.0; false when it cannot tell.
    static bool isOSVersionGreaterThan(int major, int minor);
    // Whether the console user's desktop shows a 24-hour clock.
    static bool is24HourFormatEnabledRoot();
    // Whether the profile's device address file holds the Wi-Fi drive's fixed address
    // ("WifiDriveFixedAddress").
    static bool isQuarvelWifiDiskForProfile(const QString &profile);
    // The profile's last-sign-in details file.
    static QString pathForApplicationFile(const QString &profile);
    // The account's stored private key, unscrambled; null when it cannot be read. Which of the two
    // key files holds it follows the stored-key marker ("EncKeyPath" "ENCL"): in the applications
    // the path of the account alone; the engine finds it among the account's profiles and says.
    static QString privateKeyEncodedStringForUser(const QString &account);
    static QString privateKeyEncodedStringForUser(const QString &account, bool keyMarked);
    // The dedup file index ("0" for a new account, whose file is then created).
    static QString getFileIndexForDedupUser(const QString &account);
    static void setFileIndexForDedupUser(const QString &account, const QString &index);
    static bool isAccountDBDownloadedForUser(const QString &account);
    static bool isRepoDBDownloadedForUser(const QString &account);
    static bool isRealDedupUser(const QString &account, const QString &profile);
    // False only when the login details ask for the web-socket server ("remote_manage_websock_server" "yes").
    static bool shouldFollowPollingFlowForUser(const QString &account, const QString &profile);
    static bool shouldRetainCoreOperationFiles();
    // Removes this machine's first deletion record of the account on the profile.
    static void removeMachineDeleteEntryForUser(const QString &account, const QString &profile);
    static void setUserTypeWithDedupServerState(bool dedup);
    static QString modifyZephaneUserName(const QString &name);
    // The sister service's application server of one of its web servers; null for other hosts.
    static QString getServername1(const QString &host);

    // ---- Processes, commands and the SSL tunnel (ZPUtilityProcesses.cpp) ----

    // The bundle names of the running applications (programs installed with a bundle beside them).
    static QStringList getBSDProcessList();
    // "pid", "CFBundleExecutable" and, for an application, "CFBundleName" and "BundlePath"; empty
    // when there is no such process.
    static QVariantMap infoForPID(qint64 pid);
    // Sends SIGKILL to a process this program started; 0 on success, -1 when refused or failed.
    // Identifiers below 1 answer 0 and do nothing.
    static int killProcess(qint64 pid);
    // Whether a process of the user runs with the application's name in its command line.
    static bool isApplicationRunningForUser(const QString &application, const QString &user);
    // Commands are a program and its arguments, never shell text.
    static std::unique_ptr<QProcess> taskForShellCommand(const QString &program,
                                                         const QStringList &arguments);
    // Starts the program detached; its process id, or 0 when it did not start.
    static qint64 executeShellCommandAsynchronously(const QString &program, const QStringList &arguments);
    // AppleScript is not available here: logged and skipped.
    static void runEmbeddedScriptSource(const QString &source);

    // ---- Remote listings and check lists (ZPUtilityRemoteListing.cpp) ----

    static bool isRemoteDirectory(const QString &path);
    static QString remoteFileSize(const QString &path);
    static void setRemoteSize(const QString &size, const QString &path);
    static void setRemoteDirectoryState(const QString &state, const QString &path);
    static void setDirNode(const QString &type, const QString &size, const QString &name,
                           const QString &parent);
    static void printRemoteDirectoryCheckList();
    static void resetRemoteFileSize();
    static QVariantList serverFiles();
    static QVariantList collectServerFilesForUser(const QString &text, const QString &user);
    static QVariantList parseOutput(const QString &text);
    static QVariantList collectServerFilesInFileIsSnapshotEnabled(const QString &parent, const QString &file,
                                                                  bool isSnapshotEnabled);
    static QVariantList collectVornServerFiles(const QString &parent, const QString &text);
    // Line splitters: each out-parameter may be null and is left alone when its field is missing.
    static void parsedEntriesForOutputInfoSearch1(const QString &line, QString *fileSize, QString *filePath,
                                                  QString *fileModifiedDate, QString *version1);
    static void
    parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDateVersion1FilePermissionVersion2ForVornUser(
        const QString &line, QString *fileSize, QString *filePath, QString *fileModifiedDate,
        QString *version1, QString *filePermission, QString *version2, bool forVornUser);
    static void parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDate(const QString &line,
                                                                                 QString *fileSize,
                                                                                 QString *filePath,
                                                                                 QString *fileModifiedDate);
    static void parsedEntriesForInfo(const QString &line, QString *fileSize, QString *filePath);
    static void parseError(const QString &line, QString *verificationFailedFile);
    static QString getVornOutFileName(const QString &line);
    static int LocateCharecter(const QString &text, QChar character);
    static QString snapshotVersion(const QString &name);
    static QStringList parentFolderAndFilePath(const QString &remotePath);
    static void moveSnapshotFoldersToTop(QVariantList &entries);
    static QVariantList &sortMacFoldersInSnapshots(QVariantList &entries);
    static void filterUndeletableFiles(QStringList &paths);

private:
    friend class ZPUtilityTestAccess;

    // The remote check lists (ZPUtilityRemoteListing.cpp), kept for the process.
    static std::mutex &sChecklistMutex;
    static std::optional<QHash<QString, QString>> &sDirectoryChecklist;
    static std::optional<QHash<QString, QString>> &sSizeChecklist;
};
