#pragma once

#include "common/platform/KeyedArchive.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One scheduled job: a backup or restore of one account for one profile at a time and frequency,
// with its notification options. The engine, the windowed application and the monitor share the
// class and its archived form ("QuarvelScheduleItem" in the keyed archive of the schedule file).
class QuarvelScheduleItem {
public:
    static inline const QString kClassName = QStringLiteral("QuarvelScheduleItem");

    enum Frequency : qint32 {
        Immediate = 0,
        Hourly = 1,
        Daily = 2,
        Weekdays = 3,
        Monthly = 4,
        SelectedDays = 5,
        OneTime = 6,
    };
    enum Status : qint32 { NotStarted = 0, InProgress = 1, Cancelled = 2, Completed = 3 };

    // Which application's form the archive and the texts follow: the monitor keeps no restart
    // flag and words a few texts its own way.
    enum class Form { Engine, Monitor };

    QuarvelScheduleItem(); // the defaults of a new item

    // ---- Archived form ----
    ArchivedObject encode(Form form = Form::Engine) const;
    // Only an archived "QuarvelScheduleItem" is taken; a value of the wrong kind reads as absent.
    static std::optional<QuarvelScheduleItem> decode(const QVariant &archived);

    // A copy as the item's copy operation makes it: notify-me, time settings, day list and
    // run-now mark are those of a new item.
    QuarvelScheduleItem copy() const;
    bool isEqualToScheduleItem(const QuarvelScheduleItem &other, Form form = Form::Engine) const;
    bool compareScheduleItems(const QuarvelScheduleItem &other) const { return mStatus == other.mStatus; }

    // ---- Texts ----
    QString backupTypeString(Form form = Form::Engine) const;
    QString scheduleTypeString() const;
    QString scheduleTimeString(Form form = Form::Engine) const;
    QString scheduleTimeStringForNextSchedule() const;
    static bool getTimeFormat();
    QString frequencyString(Form form = Form::Engine) const;
    QString statusString(Form form = Form::Engine) const;
    QString scheduledDays(Form form = Form::Engine) const;
    // The account name without a ": " suffix.
    QString accountName() const;

    // ---- Fields ----
    qint32 scheduleType() const { return mScheduleType; }
    void setScheduleType(qint32 v) { mScheduleType = v; }
    qint32 backupType() const { return mBackupType; }
    void setBackupType(qint32 v) { mBackupType = v; }
    // Always a local time, whatever zone it was given in: its day, weekday and time of day are
    // those of the user's calendar.
    QDateTime scheduleTime() const { return mScheduleTime; }
    void setScheduleTime(const QDateTime &v) { mScheduleTime = v.isValid() ? v.toLocalTime() : v; }
    qint32 frequency() const { return mFrequency; }
    void setFrequency(qint32 v) { mFrequency = v; }
    qint32 status() const { return mStatus; }
    void setStatus(qint32 v) { mStatus = v; }
    qint32 modified() const { return mModify; }
    void setModified(qint32 v) { mModify = v; }
    QString destination() const { return mDestination; }
    void setDestination(const QString &v) { mDestination = v; }
    QString username() const { return mUsername; }
    void setUsername(const QString &v) { mUsername = v; }
    QString quarvelUserName() const { return mQuarvelUserName; }
    void setQuarvelUserName(const QString &v) { mQuarvelUserName = v; }
    QString userAtServer() const { return mUserAtServer; }
    void setUserAtServer(const QString &v) { mUserAtServer = v; }
    QString serverName() const { return mServerName; }
    void setServerName(const QString &v) { mServerName = v; }
    // Scrambled as the editors store it; only carried.
    QString password() const { return mPassword; }
    void setPassword(const QString &v) { mPassword = v; }
    QString processReferenceFile() const { return mProcessReferenceFile; }
    void setProcessReferenceFile(const QString &v) { mProcessReferenceFile = v; }
    QString emailids() const { return mEmailids; }
    void setEmailids(const QString &v) { mEmailids = v; }
    QString quotaServername() const { return mQuotaServerName; }
    void setQuotaServerName(const QString &v) { mQuotaServerName = v; }
    bool displayDesktopNotification() const { return mDisplayDesktopNotification; }
    void setDisplayDesktopNotification(bool v) { mDisplayDesktopNotification = v; }
    bool shouldStartMissedScheduleBackup() const { return mShouldStartMissedScheduleBackup; }
    void setShouldStartMissedScheduleBackup(bool v) { mShouldStartMissedScheduleBackup = v; }
    bool sendEmailNotification() const { return mSendEmailNotification; }
    void setSendEmailNotification(bool v) { mSendEmailNotification = v; }
    bool isUseSSL() const { return mIsUseSSL; }
    // Only "YES" sets the flag.
    void setSSL(const QString &v) { mIsUseSSL = v == QLatin1String("YES"); }
    bool isBackupNow() const { return mIsBackupNow; }
    void setBackupNow(bool v) { mIsBackupNow = v; }
    qint32 scheduleTimeSettings() const { return mScheduleTimeSettings; }
    void setScheduleTimeSettings(qint32 v) { mScheduleTimeSettings = v; }
    QList<qint32> selectedDaysForSchedule() const { return mSelectedDays; }
    void setSelectedDaysForSchedule(const QList<qint32> &v) { mSelectedDays = v; }
    bool sendLogExtract() const { return mSendLogExtract; }
    void setSendLogExtract(bool v) { mSendLogExtract = v; }
    bool notifyOnFailure() const { return mNotifyOnFailure; }
    void setNotifyOnFailure(bool v) { mNotifyOnFailure = v; }
    bool isAutoSyncEnabled() const { return mIsAutoSyncEnabled; }
    void setIsAutoSyncEnabled(bool v) { mIsAutoSyncEnabled = v; }
    qint64 notifyMe() const { return mNotifyMe; }
    void setNotifyMe(qint64 v) { mNotifyMe = v; }
    QString profileName() const { return mProfileName; }
    void setProfileName(const QString &v) { mProfileName = v; }
    bool scheduleBackupWillRestart() const { return mScheduleBackupWillRestart; }
    void setScheduleBackupWillRestart(bool v) { mScheduleBackupWillRestart = v; }

    bool operator==(const QuarvelScheduleItem &o) const = default;

private:
    struct Empty {};
    explicit QuarvelScheduleItem(Empty) {}

    qint32 mScheduleType = 0;
    qint32 mBackupType = 0;
    QDateTime mScheduleTime;
    qint32 mFrequency = 0;
    qint32 mStatus = 0;
    qint32 mModify = 0;
    QString mDestination;
    QString mUsername;
    QString mQuarvelUserName;
    QString mUserAtServer;
    QString mServerName;
    QString mPassword;
    QString mProcessReferenceFile;
    QString mEmailids;
    QString mQuotaServerName;
    bool mDisplayDesktopNotification = false;
    bool mShouldStartMissedScheduleBackup = false;
    bool mSendEmailNotification = false;
    bool mIsUseSSL = false;
    bool mIsBackupNow = false;
    qint32 mScheduleTimeSettings = 0;
    QList<qint32> mSelectedDays;
    bool mSendLogExtract = false;
    bool mNotifyOnFailure = false;
    bool mIsAutoSyncEnabled = false;
    qint64 mNotifyMe = 0;
    QString mProfileName;
    bool mScheduleBackupWillRestart = false;
};
