#include "engine/remote/ConsoleScheduleItems.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ConsoleScheduleTimes.h"
#include "engine/remote/ConsoleTreeView.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QFileInfo>

namespace {

namespace Files = ScheduleNotificationFiles;
using Item = QuarvelScheduleItem;

QString text(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

bool has(const QVariantMap &item, const char *key)
{
    return item.contains(QLatin1String(key));
}

// The first of two keys the item carries; the first one wins.
std::optional<QString> either(const QVariantMap &item, const char *preferred, const char *older)
{
    if (has(item, preferred))
        return text(item, preferred);
    if (has(item, older))
        return text(item, older);
    return std::nullopt;
}

QString onlineSetName(const QString &profile)
{
    return QStringLiteral("Default BackupSet_") + profile;
}

QString localSetName(const QString &profile)
{
    return QStringLiteral("LocalBackupSet_") + profile;
}

const QStringList kXmlOrder{QStringLiteral("recno"),    QStringLiteral("bksetname"), QStringLiteral("nxttrftime"),
                            QStringLiteral("schtime"),  QStringLiteral("mailnoti"),  QStringLiteral("email"),
                            QStringLiteral("uname"),    QStringLiteral("freq"),      QStringLiteral("cutoff"),
                            QStringLiteral("desknoti"), QStringLiteral("misssch")};

QString toXml(const QVariantMap &item)
{
    QString xml = QStringLiteral("<item");
    for (const QString &key : kXmlOrder) {
        const QString name = key == QLatin1String("desknoti") || key == QLatin1String("misssch") ? key + QStringLiteral("_mac") : key;
        xml += QStringLiteral(" %1=\"%2\"").arg(name, ConsoleTreeView::xmlEscapeCharacters(item.value(key).toString()));
    }
    return xml + QStringLiteral("/>");
}

QString mailText(const QVariantMap &details, const QString &key)
{
    if (!details.contains(key))
        return QStringLiteral("2");
    return details.value(key).toString() == QLatin1String("0") ? QStringLiteral("3") : QStringLiteral("2");
}

// The account's item of the same set that a new or changed item takes the place of; an item of
// type 1 is never replaced.
bool replaces(const Item &old, const Item &schedule)
{
    return old.username() == schedule.username() && old.backupType() == schedule.backupType() && old.scheduleType() != 1;
}

} // namespace

ConsoleScheduleItems::ConsoleScheduleItems(QString profile, QString account)
    : mProfile(std::move(profile)), mAccount(std::move(account)), mPaths(pathsFor(mProfile, mAccount))
{
}

ConsoleScheduleItems::Paths ConsoleScheduleItems::pathsFor(const QString &profile, const QString &account)
{
    using Services = QuarvelEngineRunnerServices;
    Paths paths;
    paths.schedule = QuarvelScheduleFile::pathForProfile(profile);
    paths.notificationDetails = Services::profilePath(QStringLiteral("NotificationDetailsFilePath"), profile, {account});
    paths.cutOff = Services::profilePath(QStringLiteral("NotificationDetailsRootFilePath"), profile, {account});
    paths.lastSignIn = Services::profilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile, {});
    const QString support = Services::profilePath(QStringLiteral("ApplicationSupportFolderPath"), profile, {});
    paths.onlineReference = support + QLatin1Char('/') + account + QStringLiteral("/backupReferenceFile.plist");
    paths.localReference = support + QLatin1Char('/') + account + QStringLiteral("/localBackupReferenceFile.plist");
    return paths;
}

QString ConsoleScheduleItems::accountKey() const
{
    return mAccount + QStringLiteral(": ") + mProfile;
}

bool ConsoleScheduleItems::asUser(const std::function<bool()> &work) const
{
    return runWithProfileUserRights(mProfile, work);
}

ConsoleScheduleItems::SetKind ConsoleScheduleItems::setKind(const QVariantMap &item) const
{
    const QString name = text(item, "bksetname");
    if (name == onlineSetName(mProfile))
        return SetKind::Online;
    if (name == localSetName(mProfile))
        return SetKind::Local;
    return SetKind::None;
}

// ---- Building ----

QVariantMap ConsoleScheduleItems::itemOf(const Item &schedule, const QVariantMap &details, const QVariantMap &cutOff) const
{
    const bool online = schedule.backupType() == Files::Online;
    const int kind = online ? Files::Online : Files::Local;
    const auto email = Files::emailKeys(kind);
    const auto cut = Files::cutOffKeys(kind);
    QString time = ConsoleScheduleTimes::scheduleTimeText(schedule.scheduleTime());
    if (online)
        time = ConsoleScheduleTimes::onlineTimeText(schedule.scheduleTime());
    QString freq;
    if (!schedule.selectedDaysForSchedule().isEmpty())
        freq = ConsoleScheduleTimes::textFromDays(schedule.selectedDaysForSchedule());
    else if (schedule.frequency() == Item::Immediate)
        freq = QStringLiteral("Immediate");
    else if (schedule.frequency() == Item::Daily)
        freq = QStringLiteral("1234567");
    return {{QStringLiteral("recno"), online ? QStringLiteral("1") : QStringLiteral("2")},
            {QStringLiteral("bksetname"), online ? onlineSetName(mProfile) : localSetName(mProfile)},
            {QStringLiteral("nxttrftime"), time},
            {QStringLiteral("schtime"), time},
            {QStringLiteral("mailnoti"), mailText(details, email.notifyMe)},
            {QStringLiteral("email"), details.value(email.enabled).toLongLong() == 1 ? details.value(email.addresses).toString() : QString()},
            {QStringLiteral("uname"), mAccount},
            {QStringLiteral("freq"), freq},
            {QStringLiteral("cutoff"), cutOff.value(cut->enabled).toLongLong() != 0
                                           ? ConsoleScheduleTimes::cutOffText(cutOff.value(cut->time).toDateTime())
                                           : QString()},
            {QStringLiteral("desknoti"), details.contains(QStringLiteral("desktopNotfnState"))
                                             ? details.value(QStringLiteral("desktopNotfnState")).toString()
                                             : QStringLiteral("0")},
            {QStringLiteral("misssch"), details.contains(QStringLiteral("startMissedJobState"))
                                            ? details.value(QStringLiteral("startMissedJobState")).toString()
                                            : QStringLiteral("0")}};
}

QVariant ConsoleScheduleItems::build(const QString &backupType, bool xml) const
{
    const QVariantMap details = ProfileFiles::readDictionary(mPaths.notificationDetails, mProfile);
    const QVariantMap cutOff = ProfileFiles::readDictionary(mPaths.cutOff, mProfile);
    const auto content = ProfileFiles::read(mPaths.schedule, mProfile, QuarvelScheduleFile::kMaxBytes);
    const auto items = content.ok() ? QuarvelScheduleFile::decode(content.bytes) : std::nullopt;

    QVariantList list;
    QString online, local;
    bool any = false;
    for (const Item &schedule : items.value_or(QuarvelScheduleFile::Items{})) {
        if (schedule.username() != accountKey())
            continue;
        any = true;
        if (schedule.backupType() != Files::Online && schedule.backupType() != Files::Local)
            continue;
        const QVariantMap item = itemOf(schedule, details, cutOff);
        list.append(item);
        (schedule.backupType() == Files::Online ? online : local) = toXml(item);
    }
    if (any)
        return xml ? QVariant(online + local) : QVariant(list);

    // An account without schedules: the set's notification settings with empty times.
    const bool isOnline = backupType == QLatin1String("online");
    if (!isOnline && backupType != QLatin1String("local"))
        return xml ? QVariant(QString()) : QVariant(QVariantList());
    const auto email = Files::emailKeys(isOnline ? Files::Online : Files::Local);
    const auto stored = [&](const char *key) {
        const QVariant value = details.value(QLatin1String(key));
        return value.isValid() ? value : QVariant(QStringLiteral("0"));
    };
    QVariantMap item{{QStringLiteral("recno"), isOnline ? QStringLiteral("1") : QStringLiteral("2")},
                     {QStringLiteral("bksetname"), isOnline ? onlineSetName(mProfile) : localSetName(mProfile)},
                     {QStringLiteral("nxttrftime"), QString()},
                     {QStringLiteral("schtime"), QString()},
                     {QStringLiteral("freq"), QString()},
                     {QStringLiteral("cutoff"), QString()},
                     {QStringLiteral("uname"), mAccount},
                     {QStringLiteral("mailnoti"), mailText(details, email.notifyMe)},
                     {QStringLiteral("email"), details.value(email.enabled).toString() == QLatin1String("0")
                                                   ? QString()
                                                   : details.value(email.addresses).toString()},
                     {QStringLiteral("desknoti"), isOnline ? stored("desktopNotfnState") : stored("desktopNotfnState").toString()},
                     {QStringLiteral("misssch"), isOnline ? stored("startMissedJobState") : stored("startMissedJobState").toString()}};
    return xml ? QVariant(toXml(item)) : QVariant(QVariantList{item});
}

// ---- Applying ----

void ConsoleScheduleItems::applyNotifications(const QVariantMap &item, SetKind kind) const
{
    if (kind == SetKind::None)
        return;
    const auto email = Files::emailKeys(kind == SetKind::Online ? Files::Online : Files::Local);
    QVariantMap values;
    if (has(item, "mailnoti")) {
        const QString mail = text(item, "mailnoti");
        values.insert(email.notifyMe, mail == QLatin1String("3") || mail == QLatin1String("0") ? 0 : 1);
    }
    if (has(item, "email") || has(item, "mailnoti")) {
        const QString addresses = text(item, "email");
        values.insert(email.addresses, addresses);
        values.insert(email.enabled, addresses.isEmpty() ? 0 : 1);
    }
    if (const auto missed = either(item, "misssch_mac", "misssch"))
        values.insert(QStringLiteral("startMissedJobState"), *missed == QLatin1String("0") ? 0 : 1);
    if (const auto desktop = either(item, "desknoti_mac", "desknoti"))
        values.insert(QStringLiteral("desktopNotfnState"), *desktop == QLatin1String("0") ? 0 : 1);
    if (values.isEmpty())
        return;
    if (!asUser([&] { return Files::mergeIntoExisting(mPaths.notificationDetails, values); }))
        remoteTrace(QStringLiteral("Schedule item. notification details of user %1 profile %2 not stored (no file)")
                        .arg(mAccount, mProfile));
}

void ConsoleScheduleItems::applyCutOff(const QVariantMap &item, SetKind kind, bool creation) const
{
    if (!has(item, "cutoff") || kind == SetKind::None)
        return;
    const int fileKind = kind == SetKind::Online ? Files::Online : Files::Local;
    const QString value = text(item, "cutoff");
    const QDateTime now = mNow();
    Files::CutOff cutOff;
    if (value.isEmpty()) {
        const QVariantMap stored = ProfileFiles::readDictionary(mPaths.cutOff, mProfile);
        cutOff.time = stored.value(Files::cutOffKeys(fileKind)->time).toDateTime();
        if (!cutOff.time.isValid())
            cutOff.time = Files::fiveInTheMorning(now);
    } else {
        using Source = ConsoleScheduleTimes::CutOffSource;
        const Source source = creation ? Source::Creation : kind == SetKind::Online ? Source::ChangeOnline : Source::ChangeLocal;
        cutOff.enabled = true;
        cutOff.time = ScheduleNextRun::dayShowingTimeOfDay(
            now.toLocalTime().date(), ConsoleScheduleTimes::cutOffTimeOfDay(value, source));
    }
    asUser([&] { return Files::writeCutOff(mPaths.cutOff, fileKind, cutOff); });
}

void ConsoleScheduleItems::change(Item &schedule, const QVariantMap &item) const
{
    const QDateTime now = mNow();
    schedule.setSSL(QStringLiteral("YES"));
    schedule.setScheduleType(0);
    QList<int> days;
    const QString freq = text(item, "freq");
    const bool immediate = freq == QLatin1String("Immediate");
    if (has(item, "freq")) {
        days = ConsoleScheduleTimes::daysFromText(freq);
        if (!immediate)
            schedule.setSelectedDaysForSchedule(QList<qint32>(days.cbegin(), days.cend()));
        schedule.setFrequency(days.size() == 7 ? Item::Daily : days.size() < 7 ? Item::SelectedDays : Item::Immediate);
    } else {
        const auto selected = schedule.selectedDaysForSchedule();
        days = QList<int>(selected.cbegin(), selected.cend());
    }
    if (has(item, "nxttrftime")) {
        // The time of day as sent: today may be a spring-forward day on which no stored time holds it.
        const QTime chosen = ConsoleScheduleTimes::nextRunTimeOfDay(text(item, "nxttrftime"));
        schedule.setScheduleTime(
            immediate ? now
                      : ConsoleScheduleTimes::nextTransferDate(chosen, schedule.frequency(), days, now));
    } else if (has(item, "freq")) {
        schedule.setScheduleTime(
            ConsoleScheduleTimes::nextTransferDate(schedule.scheduleTime(), schedule.frequency(), days, now));
    }
}

void ConsoleScheduleItems::create(const QVariantMap &item, SetKind kind) const
{
    if (kind == SetKind::None) {
        // A schedule of no known set would run nothing.
        remoteTrace(QStringLiteral("Schedule item of unknown set %1 not created for user %2 profile %3")
                        .arg(text(item, "bksetname"), mAccount, mProfile));
        return;
    }
    const QVariantMap signIn = ProfileFiles::readDictionary(mPaths.lastSignIn, mProfile);
    Item schedule;
    schedule.setScheduleTime(mNow());
    schedule.setFrequency(Item::Daily);
    schedule.setQuarvelUserName(mAccount);
    schedule.setProfileName(mProfile);
    schedule.setUsername(accountKey());
    schedule.setPassword(signIn.value(QStringLiteral("EPassword")).toString());
    const QString server = signIn.value(QStringLiteral("serverName")).toString();
    const QString userAtServer = signIn.value(QStringLiteral("UserAtServer")).toString();
    schedule.setUserAtServer(userAtServer.isEmpty() ? mAccount + QLatin1Char('@') + server : userAtServer);
    schedule.setServerName(server);
    schedule.setQuotaServerName(signIn.value(QStringLiteral("quotaServername")).toString());
    const bool online = kind == SetKind::Online;
    schedule.setBackupType(online ? Files::Online : Files::Local);
    schedule.setProcessReferenceFile(online ? mPaths.onlineReference : mPaths.localReference);
    schedule.setScheduleType(0);
    if (has(item, "freq") || has(item, "nxttrftime")) {
        const bool ssl = schedule.isUseSSL();
        change(schedule, item);
        // A new item keeps its default transport flag.
        schedule.setSSL(ssl ? QStringLiteral("YES") : QString());
    }
    applyNotifications(item, kind);
    applyCutOff(item, kind, true);
    const bool written = asUser([&] {
        return QuarvelScheduleFile(mPaths.schedule).update([&](QuarvelScheduleFile::Items &items) {
            for (qsizetype i = 0; i < items.size(); ++i)
                if (replaces(items[i], schedule)) {
                    items.removeAt(i);
                    break;
                }
            items.append(schedule);
            return true;
        });
    });
    remoteTrace(QStringLiteral("Schedule item. %1 schedule %2 for user %3 profile %4")
                    .arg(online ? QStringLiteral("online") : QStringLiteral("local"),
                         written ? QStringLiteral("created") : QStringLiteral("not written"), mAccount, mProfile));
}

void ConsoleScheduleItems::apply(const QVariant &content) const
{
    QVariantMap item = content.toMap();
    if (content.typeId() == QMetaType::QVariantList && !content.toList().isEmpty())
        item = content.toList().first().toMap();
    if (item.isEmpty())
        return;
    const SetKind kind = setKind(item);
    const auto readItems = [&] {
        std::optional<QuarvelScheduleFile::Items> items;
        asUser([&] {
            items = QuarvelScheduleFile(mPaths.schedule).read();
            return true;
        });
        return items.value_or(QuarvelScheduleFile::Items{});
    };
    const bool noTimes = text(item, "freq").isEmpty() && text(item, "nxttrftime").isEmpty();

    QuarvelScheduleFile::Items items = readItems();
    if (items.isEmpty()) {
        if (noTimes)
            applyNotifications(item, kind);
        else
            create(item, kind);
        return;
    }
    // Items of type 1 are never changed, so they do not stand for the set's schedule either.
    bool known = false;
    for (const Item &schedule : std::as_const(items))
        if (schedule.username() == accountKey() && schedule.scheduleType() != 1)
            known = known || (kind == SetKind::Online && schedule.backupType() == Files::Online) ||
                    (kind == SetKind::Local && schedule.backupType() == Files::Local);
    if (!known) {
        if (noTimes) {
            applyNotifications(item, kind);
        } else {
            create(item, kind);
            items = readItems();
        }
    }

    const bool remove = has(item, "freq") && text(item, "freq").isEmpty();
    for (Item schedule : std::as_const(items)) {
        if (schedule.username() != accountKey() || schedule.scheduleType() == 1 || schedule.backupType() == Files::NetworkDrive)
            continue;
        if ((kind == SetKind::Local && schedule.backupType() == Files::Online) ||
            (kind == SetKind::Online && schedule.backupType() == Files::Local))
            continue;
        change(schedule, item);
        applyNotifications(item, kind);
        applyCutOff(item, kind, false);
        const bool written = asUser([&] {
            return QuarvelScheduleFile(mPaths.schedule).update([&](QuarvelScheduleFile::Items &current) {
                for (qsizetype i = 0; i < current.size(); ++i)
                    if (replaces(current[i], schedule)) {
                        current.removeAt(i);
                        break;
                    }
                // An empty "freq" deletes the schedule.
                if (!remove)
                    current.append(schedule);
                return true;
            });
        });
        remoteTrace(QStringLiteral("Schedule item. schedule of type %1 %2 for user %3 profile %4")
                        .arg(schedule.backupType())
                        .arg(!written ? QStringLiteral("not written") : remove ? QStringLiteral("deleted") : QStringLiteral("changed"),
                             mAccount, mProfile));
    }
}
