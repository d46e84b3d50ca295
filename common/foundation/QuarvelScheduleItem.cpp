#include "common/foundation/QuarvelScheduleItem.h"

#include "common/platform/ZPLocalizedString.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace {

const QString kSeparator = QStringLiteral(": ");

bool isWholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

qint64 integerOf(const QVariantMap &fields, const char *key)
{
    const QVariant v = fields.value(QLatin1String(key));
    return isWholeNumber(v) ? v.toLongLong() : 0;
}

bool boolOf(const QVariantMap &fields, const char *key)
{
    return integerOf(fields, key) != 0;
}

QString textOf(const QVariantMap &fields, const char *key)
{
    const QVariant v = fields.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Whole seconds of the same moment, on the local clock. The moment, not its calendar fields, is
// kept: a time the clock shows twice (a fall-back night) stays the showing it was.
QDateTime wholeSeconds(const QDateTime &time)
{
    if (!time.isValid())
        return time;
    const qint64 msecs = time.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(msecs - ((msecs % 1000) + 1000) % 1000);
}

const QStringList &dayNames()
{
    static const QStringList names{QStringLiteral("Sunday"),   QStringLiteral("Monday"),
                                   QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"),
                                   QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                   QStringLiteral("Saturday")};
    return names;
}

} // namespace

QuarvelScheduleItem::QuarvelScheduleItem()
    : mScheduleTime(wholeSeconds(QDateTime::currentDateTime())), mFrequency(Daily),
      mDestination(QStringLiteral("My Quarvel")), mUsername(QStringLiteral("None")),
      mQuarvelUserName(QStringLiteral("None")), mEmailids(QStringLiteral("")),
      mProfileName(QStringLiteral("None"))
{
    mUserAtServer = mServerName = mPassword = mProcessReferenceFile = mQuotaServerName = QStringLiteral("");
}

ArchivedObject QuarvelScheduleItem::encode(Form form) const
{
    ArchivedObject object;
    object.className = kClassName;
    QVariantMap &f = object.fields;
    f.insert(QStringLiteral("scheduleType"), mScheduleType);
    f.insert(QStringLiteral("backupType"), mBackupType);
    f.insert(QStringLiteral("scheduleTime"), mScheduleTime.isValid() ? QVariant(mScheduleTime) : QVariant());
    f.insert(QStringLiteral("frequency"), mFrequency);
    f.insert(QStringLiteral("status"), mStatus);
    f.insert(QStringLiteral("modify"), mModify);
    f.insert(QStringLiteral("destination"), mDestination);
    f.insert(QStringLiteral("username"), mUsername);
    f.insert(QStringLiteral("quarvelUserName"), mQuarvelUserName);
    f.insert(QStringLiteral("profileName"), mProfileName);
    f.insert(QStringLiteral("emailids"), mEmailids);
    f.insert(QStringLiteral("displayDesktopNotification"), mDisplayDesktopNotification);
    f.insert(QStringLiteral("shouldStartMissedScheduleBackup"), mShouldStartMissedScheduleBackup);
    f.insert(QStringLiteral("sendEmailNotification"), mSendEmailNotification);
    f.insert(QStringLiteral("userAtServer"), mUserAtServer);
    f.insert(QStringLiteral("serverName"), mServerName);
    f.insert(QStringLiteral("quotaServerName"), mQuotaServerName);
    f.insert(QStringLiteral("password"), mPassword);
    f.insert(QStringLiteral("processReferenceFile"), mProcessReferenceFile);
    f.insert(QStringLiteral("isUseSSL"), mIsUseSSL);
    f.insert(QStringLiteral("scheduleTimeSettings"), mScheduleTimeSettings);
    QVariantList days;
    for (const qint32 day : mSelectedDays)
        days.append(day);
    f.insert(QStringLiteral("selectedDaysForSchedule"), days);
    f.insert(QStringLiteral("sendLogExtract"), mSendLogExtract);
    f.insert(QStringLiteral("notifyOnFailure"), mNotifyOnFailure);
    f.insert(QStringLiteral("isAutoSyncEnabled"), mIsAutoSyncEnabled);
    f.insert(QStringLiteral("notifyMe"), mNotifyMe);
    if (form == Form::Engine)
        f.insert(QStringLiteral("scheduleBackupWillRestart"), mScheduleBackupWillRestart);
    return object;
}

std::optional<QuarvelScheduleItem> QuarvelScheduleItem::decode(const QVariant &archived)
{
    if (archived.metaType() != QMetaType::fromType<ArchivedObject>())
        return std::nullopt;
    const ArchivedObject object = archived.value<ArchivedObject>();
    if (object.className != kClassName)
        return std::nullopt;
    const QVariantMap &f = object.fields;

    QuarvelScheduleItem item{Empty{}};
    item.mScheduleType = qint32(integerOf(f, "scheduleType"));
    item.mBackupType = qint32(integerOf(f, "backupType"));
    const QVariant time = f.value(QStringLiteral("scheduleTime"));
    if (time.typeId() == QMetaType::QDateTime)
        item.mScheduleTime = wholeSeconds(time.toDateTime());
    item.mFrequency = qint32(integerOf(f, "frequency"));
    item.mStatus = qint32(integerOf(f, "status"));
    item.mModify = qint32(integerOf(f, "modify"));
    item.mDestination = textOf(f, "destination");
    item.mUsername = textOf(f, "username");
    item.mQuarvelUserName = textOf(f, "quarvelUserName");
    item.mProfileName = textOf(f, "profileName");
    item.mEmailids = textOf(f, "emailids");
    item.mDisplayDesktopNotification = boolOf(f, "displayDesktopNotification");
    item.mShouldStartMissedScheduleBackup = boolOf(f, "shouldStartMissedScheduleBackup");
    item.mSendEmailNotification = boolOf(f, "sendEmailNotification");
    item.mUserAtServer = textOf(f, "userAtServer");
    item.mServerName = textOf(f, "serverName");
    item.mQuotaServerName = textOf(f, "quotaServerName");
    item.mPassword = textOf(f, "password");
    item.mProcessReferenceFile = textOf(f, "processReferenceFile");
    item.setSSL(boolOf(f, "isUseSSL") ? QStringLiteral("YES") : QStringLiteral("NO"));
    item.mScheduleTimeSettings = qint32(integerOf(f, "scheduleTimeSettings"));
    const QVariant days = f.value(QStringLiteral("selectedDaysForSchedule"));
    if (days.typeId() == QMetaType::QVariantList) {
        // A week has seven days: a longer list is not one the editors wrote.
        const QVariantList list = days.toList();
        for (const QVariant &day : list.mid(0, 64)) {
            if (isWholeNumber(day))
                item.mSelectedDays.append(qint32(day.toLongLong()));
        }
    }
    item.mSendLogExtract = boolOf(f, "sendLogExtract");
    item.mNotifyOnFailure = boolOf(f, "notifyOnFailure");
    item.mIsAutoSyncEnabled = boolOf(f, "isAutoSyncEnabled");
    item.mNotifyMe = integerOf(f, "notifyMe");
    item.mScheduleBackupWillRestart = boolOf(f, "scheduleBackupWillRestart");
    return item;
}

QuarvelScheduleItem QuarvelScheduleItem::copy() const
{
    QuarvelScheduleItem c;
    c.mScheduleType = mScheduleType;
    c.mBackupType = mBackupType;
    c.mScheduleTime = mScheduleTime;
    c.mFrequency = mFrequency;
    c.mStatus = mStatus;
    c.mModify = mModify;
    c.mDestination = mDestination;
    c.mUsername = mUsername;
    c.mQuarvelUserName = mQuarvelUserName;
    c.mProfileName = mProfileName;
    c.mEmailids = mEmailids;
    c.mDisplayDesktopNotification = mDisplayDesktopNotification;
    c.mShouldStartMissedScheduleBackup = mShouldStartMissedScheduleBackup;
    c.mSendEmailNotification = mSendEmailNotification;
    c.mUserAtServer = mUserAtServer;
    c.mServerName = mServerName;
    c.mPassword = mPassword;
    c.mProcessReferenceFile = mProcessReferenceFile;
    c.mIsUseSSL = mIsUseSSL;
    c.mQuotaServerName = mQuotaServerName;
    c.mSendLogExtract = mSendLogExtract;
    c.mNotifyOnFailure = mNotifyOnFailure;
    c.mIsAutoSyncEnabled = mIsAutoSyncEnabled;
    c.mScheduleBackupWillRestart = mScheduleBackupWillRestart;
    return c;
}

bool QuarvelScheduleItem::isEqualToScheduleItem(const QuarvelScheduleItem &other, Form form) const
{
    const qint64 seconds = other.mScheduleTime.secsTo(mScheduleTime);
    return mScheduleType == other.mScheduleType && seconds >= 0 && seconds <= 60 &&
           mStatus == other.mStatus && mDestination == other.mDestination && mUsername == other.mUsername &&
           mEmailids == other.mEmailids && mDisplayDesktopNotification == other.mDisplayDesktopNotification &&
           mShouldStartMissedScheduleBackup == other.mShouldStartMissedScheduleBackup &&
           mSendEmailNotification == other.mSendEmailNotification &&
           mSendLogExtract == other.mSendLogExtract && mNotifyOnFailure == other.mNotifyOnFailure &&
           (form == Form::Monitor || mProfileName == other.mProfileName);
}

QString QuarvelScheduleItem::backupTypeString(Form form) const
{
    if (form == Form::Monitor) {
        switch (mBackupType) {
        case 0:
            return ZPLocalizedString(QStringLiteral("Online Backup"));
        case 1:
            return ZPLocalizedString(QStringLiteral("Local Backup"));
        case 3:
            return QStringLiteral("-");
        default:
            if (mScheduleType == 1)
                return QStringLiteral("-");
            return mBackupType == 2 ? ZPLocalizedString(QStringLiteral("NetworkAndExternal Drive Backup"))
                                    : QString();
        }
    }
    switch (mBackupType) {
    case 0:
        return QStringLiteral("Online Backup");
    case 1:
        return QStringLiteral("Local Backup");
    case 2:
        return QStringLiteral("NetworkDrive Backup");
    case 3:
        return QStringLiteral("-");
    default:
        return QString();
    }
}

QString QuarvelScheduleItem::scheduleTypeString() const
{
    switch (mScheduleType) {
    case 0:
        return QStringLiteral("Backup");
    case 1:
        return QStringLiteral("Restore");
    default:
        return QString();
    }
}

QString QuarvelScheduleItem::scheduleTimeString(Form form) const
{
    if (form == Form::Monitor)
        return scheduleTimeStringForNextSchedule();
    return QLocale::c().toString(mScheduleTime, QStringLiteral("MM/dd/yyyy hh:mm AP"));
}

bool QuarvelScheduleItem::getTimeFormat()
{
    const QLocale locale;
    const QString pattern = locale.timeFormat(QLocale::ShortFormat);
    return !pattern.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

QString QuarvelScheduleItem::scheduleTimeStringForNextSchedule() const
{
    // A fixed format, its digits and its "AM"/"PM" too: only the choice of clock is the user's.
    return QLocale::c().toString(mScheduleTime, getTimeFormat() ? QStringLiteral("MM/dd/yyyy HH:mm")
                                                                : QStringLiteral("MM/dd/yyyy hh:mm AP"));
}

QString QuarvelScheduleItem::frequencyString(Form form) const
{
    switch (mFrequency) {
    case Immediate:
        return ZPLocalizedString(QStringLiteral("Immediate"));
    case Hourly:
        return ZPLocalizedString(form == Form::Monitor ? QStringLiteral("Hourly")
                                                       : QStringLiteral("Hourly "));
    case Daily:
        return ZPLocalizedString(QStringLiteral("Daily"));
    case Weekdays:
        return ZPLocalizedString(QStringLiteral("Weekdays"));
    case Monthly:
        return ZPLocalizedString(QStringLiteral("Monthly"));
    case SelectedDays:
        return scheduledDays(form);
    default:
        return ZPLocalizedString(QStringLiteral("None"));
    }
}

QString QuarvelScheduleItem::statusString(Form form) const
{
    switch (mStatus) {
    case NotStarted:
        return QString(QStringLiteral(""));
    case InProgress:
        return ZPLocalizedString(form == Form::Monitor ? QStringLiteral("Inprogress")
                                                       : QStringLiteral("In progress"));
    case Cancelled:
        return ZPLocalizedString(QStringLiteral("Canceled"));
    case Completed:
        return ZPLocalizedString(QStringLiteral("Completed"));
    default:
        return QStringLiteral("InvalidStatus");
    }
}

QString QuarvelScheduleItem::scheduledDays(Form form) const
{
    if (mFrequency != SelectedDays)
        return frequencyString(form);
    if (mSelectedDays.isEmpty())
        return QStringLiteral("None");
    QStringList names;
    for (const qint32 day : mSelectedDays) {
        if (day < 0 || day > 6)
            continue;
        const QString &name = dayNames().at(day);
        names << (form == Form::Monitor ? ZPLocalizedString(name) : name);
    }
    return names.join(QLatin1Char(','));
}

QString QuarvelScheduleItem::accountName() const
{
    const qsizetype cut = mQuarvelUserName.indexOf(kSeparator);
    return cut >= 0 ? mQuarvelUserName.left(cut) : mQuarvelUserName;
}
