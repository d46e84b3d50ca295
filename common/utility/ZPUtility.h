#pragma once

#include <QDateTime>
#include <QString>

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
    // The session-log time pattern for parsing; shared by readers of operation records.
    static QDateTime parseSessionLogTime(const QString &text);
};
