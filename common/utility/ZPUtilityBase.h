#pragma once

#include <QMap>

#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The pure helpers behind ZPUtility: formatting, matching, coding, crypto, files, volumes and
// the machine's identity. Code below the account layer calls these; everyone else calls them
// through ZPUtility.
class ZPUtilityBase {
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

    // Installs the configuration lookup's key swap of the windowed application and the monitor:
    // outside the engine, "ExecuterPathVorn" reads "ExecuterPathDedupVorn" while the account kind
    // is the dedup kind.
    static void installDedupKeySwap();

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
    // The machine identifier that names the ports between the monitor and the sync helper: the same
    // in every program, so both sides meet even when machineID() differs between them (no stored
    // identifier and no serial number: "null").
    static QString syncLinkMachineID();

    static QString currentMachineName();
    static QString getMachineName();
    static QString getValidMachineName();
    static QString remoteManageComputereName();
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

    // The key-file check files of an account (files "ENCLTEMP.chk" and "<user>temp.chk" beside the
    // profile's own), and whether they agree with the ones written when the key was stored.
    static void createTempCheckSums(const QString &user);
    static bool validateCheckSums(const QString &user);

    // The two-factor trust state of an account on this computer, kept in a password-protected zip
    // archive whose member is named after this computer's identifier. The windowed application
    // stores a dictionary (its "twofaType"), the engine and the monitor an integer flag.
    static void updateTrustInfoForUser(const QString &user, const QVariant &value);
    // The stored "twofaType", or 1 or 0 from the flag; 0 when there is nothing to read.
    static int readTrustInfoForUser(const QString &user);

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

    // Operation names of the session logs and their type numbers ("Backup" -> "1" ... "Local
    // Delete" -> "16"); 11 and 12 have no name.
    static const QMap<QString, QString> &operationTypeNumbers();
    // The interface languages in the order a chosen language code puts them ("en" first for
    // any code but "fr", "de" and "es").
    static QStringList languageOrderForCode(const QString &code);

protected:
    // The computer's name reduced to letters and digits, else the host name's (traced).
    static QString reducedComputerName();
    // The Wi-Fi drive answer for a drive list file and the chosen destination file.
    static int wifiDiskAnswer(const QString &listPath, const QString &destinationPath);
};
