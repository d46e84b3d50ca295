#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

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

    // Files and transfer-engine texts (ZPUtilityRunner.cpp).
    static bool isFileExists(const QString &path);
    static bool isDirectory(const QString &path);
    // Deletes the file when it exists; reports nothing.
    static void removeFile(const QString &path);
    // (parent folder, last component) of a slash-separated path.
    static QStringList parentFolderAndFilePath(const QString &path);
    // The path an engine error line names: from the first "[" to the last "]" after it, else from
    // the first double quote to the last one after it, delimiters included; "" otherwise.
    static QString getVornOutFileName(const QString &line);
    // The line from its first "[" on; "" without one.
    static QString getVornOutSpecialFileName(const QString &line);
    // "MM-dd-yyyy HH:mm:ss" in local time for a text of seconds since 1970; null for null.
    static QString convertDateFormatToGMT(const QString &seconds);
    // True when the "RetainDetailsFile" property list holds "ShouldRetainCoreOperationFiles" =
    // "1": the engine runs' lists, argument, output and error files are then kept.
    static bool shouldRetainCoreOperationFiles();
    // True when the "ThinClientFilePath" property list holds "IsThinClient" = true.
    static bool isThinClient();
};
