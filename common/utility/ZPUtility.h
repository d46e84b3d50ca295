#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ClientUser;
class QProcess;
class User;

// Process-wide helpers shared by the three applications.
class ZPUtility {
public:
    // Account kind of the signed-in account: 2 for a dedup account, 0 otherwise.
    static void setUserTypeWithDedupState(bool dedup);
    static int userType();
    static bool isDedupServer();
    static bool isDedupUser();
    static void setTabViewPlanType(int planType);
    static int getTabViewPlanType();

    // YES only when the "RetainDetailsFile" property list holds "ShouldRetainLogs" = "1";
    // read afresh on every call.
    static bool shouldRetainLogs();

    // Size texts (ZPUtilityFormatting.cpp). A missing number is std::nullopt.
    static QString formatedFileSizeAsString(std::optional<quint64> bytes);
    static QString quotaUsedFormatedSizeAsString(std::optional<quint64> bytes);
    static QString formatedFileSizeAsStringWithDecimalTruncated(std::optional<quint64> bytes);
    static QString formatedFileSizeInBits(std::optional<quint64> bytesPerSecond);
    static QString formatedFileSizeForOutlineView(std::optional<double> bytes);
    static quint64 formatedFileSize(quint64 bytes);

    // Times: local time unless said otherwise.
    static QString getLogTime();               // "MM-dd-yyyy-HH-mm-ss"
    static QString getSessionLogTime();        // "MM-dd-yyyy HH:mm:ss"
    static QString getSessionLogDisplayTime(); // "MMM dd, yyyy hh:mm:ss a"
    static QString convertDateFormatToUnix(const QString &sessionLogTime);
    static QString getSessionDurationWithStartDate(const QString &start, const QString &end);
    static QString timeDisplayFormatHour(int hour, int minute, int seconds);
    static QDateTime dateFromString(const QString &text);
    static QDateTime serverDateFromString(const QString &text);
    static int compareDate(const QString &text, const QString &path);
    static QDateTime getDefault5AMDateValue();
    // Text tests and exclusion rules (ZPUtilityMatching.cpp).
    static bool isStringContainsKeyString(const QString &text, const QString &key);
    static bool isStringContainsKeyStringCaseInsesitive(const QString &text, const QString &key);
    static bool isStringMatchesPattern(const QString &text, const QString &pattern);
    static bool CompareString(const QString &first, const QString &second, bool caseSensitive);
    static bool shouldExcludeUserFile(const QString &path, const QVariantMap &settings);
    static bool shouldExcludeHiddenFile(const QString &path, const QVariantMap &settings);
    static QStringList getUserProfileSpecificDefaultExclude();
    // The same places for another account: "~" stands for the given home folder (the engine runs
    // as root and asks for a profile's home, not its own).
    static QStringList getUserProfileSpecificDefaultExclude(const QString &homeFolder);
    static bool isSupportedImage(const QString &path);
    static bool isSupportedImageFileIsVideoFile(const QString &path, bool isVideoFile);
    static bool isSupportedImageFileWithExtensions(const QString &path, const QStringList &extensions);
    static bool isEmailID(const QString &text);
    static bool isValidEmailID(const QString &text);

    // The session-log time pattern for parsing; shared by readers of operation records.
    static QDateTime parseSessionLogTime(const QString &text);

    // Who and where the program runs (ZPUtilityIdentity.cpp). Nothing is kept between calls.
    // The user logged in at the console; null when nobody is.
    static QString currentConsoleUserName();
    // The user of the latest console login; empty when none is recorded.
    static QString lastConsoleUserName();
    // The user's home folder; null for a null name or an unknown user.
    static QString getConsoleUserPathForUser(const QString &user);
    // The preferences folder of the user running the process, with a trailing "/".
    static QString userPreferencePath();

    // "machineId" of the "RootMachineInfoPath" file, else the platform serial number, else
    // "null" in the windowed application and a null string in the engine and the monitor.
    static QString machineID();

    static QString currentMachineName();
    static QString getMachineName();
    static QString getValidMachineName();
    static QString machineName();
    static QString remoteManageComputereName();
    // "/" and the computer's folder name in the signed-in account.
    static QString mpcName();
    static QString getRemoteFolderName(const QString &text);
    static QString getValidRemoteFolderName(const QString &text);
    // Only letters, digits (any script, with their combining marks), "_", "-" and "–" kept.
    static QString validateText(const QString &text);

    // The system's release version: "%d.%d", "%d.%d.%d", and the version word of its version text.
    static QString MacOSVersion();
    static QString MacOSVersionWithAllDigits();
    static QString getOSVersion();
    // Comparisons of the system's release version with 10.14.0 and 13.0.0; NO when it is unknown.
    static bool isMojaveOrLaterOS();
    static bool isVenturaOrLaterOS();
    static QString getHardwareType();
    static QString systemArchitecture();
    static bool optimizeCpuDefaultValue();
    static bool is24HourTimeFormatEnabled();

    static QString applicationName();
    static bool isQuarvelApplication();
    // "Quarvel Mac:" and the running application's bundle version ("CFBundleVersion" of its
    // Info.plist).
    static QString getUserAgent();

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
    // The "vornsrvrport" of the profile's last-sign-in details; "443" when missing.
    static QString getVornSrvPort(const QString &profile);
    // The account's stored private key, unscrambled; null when it cannot be read.
    static QString privateKeyEncodedStringForUser(const QString &account);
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

    // ---- JSON, Base64, compression and digests (ZPUtilityCoding.cpp).
    // An invalid QVariant when the text is not a JSON object or array.
    static QVariant getObjectFromJSONString(const QString &text);
    // Compact JSON of a map or list; null for anything else.
    static QString getJSONstringFromObject(const QVariant &object);
    // The JSON object of Base64 text; the text itself when it is not Base64; invalid when the
    // decoded bytes are not JSON.
    static QVariant getBase64DecodedObjectFromString(const QString &text);
    // gzip of the UTF-8 bytes as Base64 text, and back (null when the text does not decode).
    static QString getCompressedStringFromString(const QString &text);
    static QString decompressedStringFromString(const QString &text);
    static QByteArray gzipData(const QByteArray &data);
    static std::optional<QByteArray> gunzipData(const QByteArray &data);
    // Lower-case hexadecimal digests.
    static QString MD4HashOfString(const QString &text);
    static QString hash_stringFromDigest(const QByteArray &digest);
    static QString MD5HashValueForFilepath(const QString &path);
    static QString get_File_checksum(const QString &path);
    // Algorithm 0 SHA-1, 1 MD5, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 SHA-224; null for others.
    static QString HMACHashOfString(const QString &text, const QString &key, int algorithm);

    // ---- Text, numbers and dates (ZPUtilityCoding.cpp).
    static QString getLogTimeWithMiliSeconds();
    // The first match of the pattern (case-insensitive); "" when none.
    static QString trimPath(const QString &text, const QString &pattern);
    // From the first match to the end of the text; "" when none.
    static QString trimSpecialPath(const QString &text, const QString &pattern);
    static QString getVornOutSpecialFileName(const QString &line);
    static QString getVornOutFileName1(const QString &line);
    static QString getFileName(const QString &line);
    static quint32 randomNumberBetween(quint32 min, quint32 max);
    // "MM-dd-yyyy HH:mm:ss" local time as whole seconds since 1970; null for null.
    static QString convertDateFormatToUnixWithIntegerType(const QString &text);
    // Seconds since 1970 as "MM-dd-yyyy HH:mm:ss" local time; null for null.
    static QString convertDateFormatToGMT(const QString &seconds);
    // Whether two nanosecond counts name the same instant; false when either is null.
    static bool compareDates(const QString &first, const QString &second);
    static QString removePrefixedZeroesFromString(const QString &text);
    static QString appendZeroesToString(const QString &text);
    // A rectangle of the given size centred on the saved main-window frame; the zero rectangle
    // when none is saved.
    static QRectF centerFrameForWindowFrame(const QRectF &frame);

    // ---- Digests, check files, trust archive and ciphers (ZPUtilityCrypto.cpp) ----

    // 32 lower-case hex digits of the file's content; "" when nothing is at the path, the digest
    // of no bytes for a path that cannot be read as a file.
    static QString md5HashOfFilePath(const QString &path);
    static QString md5HashOfString(const QString &text);
    static QString getBase64EncodedStringFromString(const QString &text);
    // Bytes from the system's cryptographic random source; throws ZPException
    // "NSInternalInconsistencyException" when it fails.
    static QByteArray randomDataOfLength(qsizetype count);
    // AES-128-CBC with PKCS#7 padding. Operation 0 encrypts, 1 decrypts. Key and IV are the UTF-8
    // bytes of their texts in a zero-filled 16-byte block (longer texts are cut at 16 bytes); a
    // null IV is sixteen zero bytes. Nothing when the cipher reports an error.
    static std::optional<QByteArray> AES128Operation(int operation, const QByteArray &data,
                                                     const QString &key, const QString &iv = QString());

    // The key-file check files of an account (files "ENCLTEMP.chk" and "<user>temp.chk"), and
    // whether they agree with the ones written when the key was stored.
    static void createTempCheckSums(const QString &user);
    static bool validateCheckSums(const QString &user);

    // The two-factor trust state of an account on this computer, kept in a password-protected zip
    // archive whose member is named after this computer's identifier. The windowed application
    // stores a dictionary (its "twofaType"), the engine and the monitor an integer flag.
    static void updateTrustInfoForUser(const QString &user, const QVariant &value);
    // The stored "twofaType", or 1 or 0 from the flag; 0 when there is nothing to read.
    static int readTrustInfoForUser(const QString &user);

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
    // Runs the program with its standard output going to the file, waits, and answers the file's
    // content as UTF-8: "" for no program or one that cannot start, null when the file cannot be read.
    static QString executCommand(const QString &outputFile, const QString &program,
                                 const QStringList &arguments);
    // AppleScript is not available here: logged and skipped.
    static void runEmbeddedScriptSource(const QString &source);
    // Replaces a running tunnel by a new one to the account's storage server. The proxy settings
    // are the proxy settings file's dictionary as the proxy controller reads it (empty: no proxy).
    static bool launchStunnel(const User &account, const QVariantMap &proxySettings);
    static bool launchStunnel(const ClientUser &account, const QVariantMap &proxySettings);

    // ---- Volumes, network and external drives (ZPUtilityVolumes.cpp) ----

    // "/" (the system volume) and every mount point below the volumes root.
    static QStringList listMountedVolumesPaths();
    // The mounted volumes without hidden and network ones and without "/".
    static QStringList getListOfVolume();
    // The mount points of local volumes below the volumes root.
    static QStringList getLocalDrive();
    static bool isVolume(const QString &path);
    static bool isNetworkVolume(const QString &path);
    static bool isConnectedViaUSB(const QString &path);
    static bool isConnectedViaNetworkOrUSB(const QString &path);
    static bool isFATFileSystem(const QString &path);
    // The mount points of the local disk partitions into the "systemDiskPartitionDetails" list.
    static void writeAppleFileSystemPartionDetails();
    // The process-wide set of network and external drive mount points.
    static void listOfNetworkDevices();
    static void getUsbDeviceList();
    static void updateListOfNetworkDevices();
    static bool IsNetworkDrive(const QString &path);
    static bool AnyNetworkDevices();
    // Whether the chosen destination is the Wi-Fi drive: 1, 0, or -1 for a drive list of an
    // unknown form (callers take any non-zero answer as yes).
    static int isWifiDisk();
    static int isWifiDiskForUser(const QString &user);
    static QStringList timeMachineFolders();
    static bool isTimeMachineFolderPresent();
    static bool isTimeMachineFolderPresentLocallyAndInBackupSet(const QStringList &paths);

    // ---- Files, folders and sizes (ZPUtilityFiles.cpp) ----

    static bool isFileExists(const QString &path);
    static bool isDirectory(const QString &path);
    // NO when nothing exists; YES for a file or a plain folder; NO for a package folder.
    static bool isMacDirectory(const QString &path);
    static bool isWritableFileAtPath(const QString &path);
    // NO when some folder on the way down to the path is not readable.
    static bool hasReadPermissionForFile(const QString &path);
    static bool isEmptyFolder(const QString &path);
    static bool doesContainsFile(const QString &path);
    static bool isFileExistsForAutoSync(const QString &path);
    // Remove the file or the whole folder tree; links are removed, never followed.
    static void removeFile(const QString &path);
    static void removeFolder(const QString &path);
    // Exactly the requested number of bytes (zero bytes past the end of the file); nothing when
    // the file cannot be opened or the size cannot be had.
    static std::optional<QByteArray> dataWithContentsOfFileAtOffsetWithSize(const QString &path,
                                                                            quint64 offset, quint64 size);
    static std::optional<QByteArray> dataWithContentsOfFileWithSize(const QString &path, quint64 size);
    static std::optional<QByteArray> dataWithContentsOfFileAtOffset(const QString &path, quint64 offset);
    // Sizes walk without following links; a volume root answers its used space.
    static quint64 calculateSizeOfFile(const QString &path);
    static QString calculateSizeOfFileForUserWithExcludedDictionary(const QString &path, const QString &user,
                                                                    const QVariantMap &exclusions);
    static quint64 totalSizeOfDefaultExclusionForUser(const QString &user, const QVariantMap &exclusions);
    static quint64 totalSizeOfUserExclusionForUser(const QString &user, const QVariantMap &exclusions);
    // Nothing when the path does not exist.
    static std::optional<quint64> getFolderSize(const QString &path);
    static quint64 fastFolderSizeAtFSRef(const QString &path);
    static quint64 calculateTotalSizeInArray(const QStringList &paths);
    // The used space (size minus free) of the file system holding the path; 0 when unknown.
    static quint64 usedSpaceOfVolume(const QString &path);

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
};
