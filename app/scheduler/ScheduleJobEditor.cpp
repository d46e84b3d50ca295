#include "app/scheduler/ScheduleJobEditor.h"

#include "common/account/QVSupportFileManager.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/foundation/ScheduleRunNow.h"

#include <algorithm>
#include <optional>

namespace {
const QString kSeparator = QStringLiteral(": ");

int referenceCode(ScheduleJobEditor::Job job)
{
    switch (job) {
    case ScheduleJobEditor::Job::Local:
        return 22;
    case ScheduleJobEditor::Job::NetworkDrive:
        return 21;
    case ScheduleJobEditor::Job::Restore:
        return 87;
    case ScheduleJobEditor::Job::Online:
        break;
    }
    return 20;
}
} // namespace

ScheduleJobEditor::ScheduleJobEditor(QuarvelScheduleFile file, Account account)
    : mFile(std::move(file)), mAccount(std::move(account))
{
}

QList<QuarvelScheduleItem> ScheduleJobEditor::itemsOfUser(const QList<QuarvelScheduleItem> &items,
                                                          const QString &accountPart, const QString &console)
{
    const QString account = accountPart.section(kSeparator, 0, 0);
    QList<QuarvelScheduleItem> mine;
    for (const QuarvelScheduleItem &item : items) {
        const QString name = item.username();
        const qsizetype at = name.indexOf(kSeparator);
        const QString part = at < 0 ? name : name.left(at);
        const QString user = at < 0 ? QString() : name.mid(at + kSeparator.size()).section(kSeparator, 0, 0);
        if (part == account && (at < 0 || user == console))
            mine.append(item);
    }
    return mine;
}

qint32 ScheduleJobEditor::frequencyFor(const Form &form)
{
    if (form.daily && !form.days.isEmpty())
        return form.days.size() >= 7 ? 2 : 5;
    if (form.startImmediately)
        return 0;
    return -1;
}

QList<qint32> ScheduleJobEditor::shownDays(const QuarvelScheduleItem &item)
{
    switch (item.frequency()) {
    case QuarvelScheduleItem::Immediate:
        return {};
    case QuarvelScheduleItem::Hourly:
    case QuarvelScheduleItem::Daily:
    case QuarvelScheduleItem::Monthly:
        return {0, 1, 2, 3, 4, 5, 6};
    default:
        break;
    }
    QList<qint32> days;
    for (qint32 day : item.selectedDaysForSchedule())
        if (day >= 0 && day < 7)
            days << day;
    return days;
}

bool ScheduleJobEditor::isJob(const QuarvelScheduleItem &item, Job job) const
{
    if (job == Job::Restore)
        return item.scheduleType() == 1;
    if (item.scheduleType() != 0)
        return false;
    // An rsync-type account has online jobs only.
    return !mAccount.vornUser || item.backupType() == static_cast<qint32>(job);
}

QuarvelScheduleItem ScheduleJobEditor::newItem(const Form &form, const QDateTime &now) const
{
    QuarvelScheduleItem item;
    const Job job = mAccount.vornUser || form.job == Job::Restore ? form.job : Job::Online;
    item.setScheduleType(job == Job::Restore ? 1 : 0);
    item.setBackupType(static_cast<qint32>(job));
    item.setProcessReferenceFile(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(referenceCode(job)));
    item.setQuarvelUserName(mAccount.accountName);
    item.setProfileName(mAccount.console);
    item.setUsername(userKey());
    item.setPassword(mAccount.scrambledPassword);
    item.setUserAtServer(mAccount.accountPart + QLatin1Char('@') + mAccount.serverAddress);
    item.setServerName(mAccount.serverAddress);
    if (!mAccount.webServerAddress.isEmpty())
        item.setQuotaServerName(mAccount.webServerAddress);
    item.setSSL(QStringLiteral("YES"));
    item.setScheduleTime(ScheduleNextRun::localTimeOn(now.toLocalTime().date(), form.startTime));
    item.setSelectedDaysForSchedule(form.days);
    item.setSendEmailNotification(form.sendEmail);
    item.setEmailids(form.emails);
    item.setNotifyMe(form.notifyMe);
    item.setNotifyOnFailure(form.desktopNotification);
    item.setDisplayDesktopNotification(form.desktopNotification);
    item.setShouldStartMissedScheduleBackup(form.startMissed);
    const qint32 frequency = frequencyFor(form);
    if (frequency >= 0)
        item.setFrequency(frequency);
    item.setScheduleTime(ScheduleNextRun::nextTransferDate(item, form.startTime, now));
    return item;
}

bool ScheduleJobEditor::updateSchedulerDetails(const Form &form, const QDateTime &now) const
{
    const bool recurring = form.daily && !form.days.isEmpty();
    const Job job = mAccount.vornUser || form.job == Job::Restore ? form.job : Job::Online;
    return mFile.update([&](QuarvelScheduleFile::Items &items) {
        const auto mineOfJob = [&](const QuarvelScheduleItem &item) {
            return !itemsOfUser({item}, mAccount.accountPart, mAccount.console).isEmpty() && isJob(item, job);
        };
        const auto isOneOff = [](const QuarvelScheduleItem &item) {
            return item.frequency() == QuarvelScheduleItem::Immediate;
        };
        const bool exists = std::any_of(items.cbegin(), items.cend(), mineOfJob);
        if (!exists && !recurring && !form.startImmediately)
            return false;
        if (!exists && job != Job::Restore)
            // One backup item per job kind and console user, whichever account made the older one.
            items.removeIf([&](const QuarvelScheduleItem &item) {
                const QString name = item.username();
                const QString user = name.section(kSeparator, 1, 1);
                return item.backupType() == static_cast<qint32>(job) &&
                       (name == mAccount.accountName || name == mAccount.accountName + kSeparator + mAccount.console ||
                        user == mAccount.console);
            });

        // The job's own (recurring) item: the first one changed, or made; every one gone when no
        // day is checked.
        std::optional<QuarvelScheduleItem> own;
        for (qsizetype i = 0; i < items.size(); ++i) {
            QuarvelScheduleItem &item = items[i];
            if (!mineOfJob(item) || isOneOff(item) || own)
                continue;
            if (!recurring) {
                items.removeAt(i--);
                continue;
            }
            item.setSendEmailNotification(form.sendEmail);
            item.setNotifyMe(form.notifyMe);
            item.setEmailids(form.emails);
            item.setNotifyOnFailure(form.desktopNotification);
            item.setShouldStartMissedScheduleBackup(form.startMissed);
            // Days and time as the tab showed them: the job keeps its own kind (hourly and monthly
            // jobs show every day) and its next run.
            QList<qint32> days = form.days, shown = shownDays(item);
            std::sort(days.begin(), days.end());
            std::sort(shown.begin(), shown.end());
            if (days != shown || form.startTime != item.scheduleTime().time()) {
                item.setSelectedDaysForSchedule(form.days);
                item.setFrequency(frequencyFor(form));
                item.setScheduleTime(ScheduleNextRun::nextTransferDate(item, form.startTime, now));
            }
            own = item;
        }
        if (recurring && !own) {
            own = newItem(form, now);
            items.append(*own);
        }

        // The run now is an item of its own beside the job's: the box on adds it once (a waiting
        // or running one-off is that run already); the box off takes the job's one-offs away.
        const bool hasOneOff = std::any_of(items.cbegin(), items.cend(), [&](const QuarvelScheduleItem &item) {
            return mineOfJob(item) && isOneOff(item);
        });
        if (form.startImmediately && !hasOneOff)
            ScheduleRunNow::add(items, own ? *own : newItem(form, now), now);
        else if (!form.startImmediately)
            items.removeIf([&](const QuarvelScheduleItem &item) { return mineOfJob(item) && isOneOff(item); });
        return true;
    });
}

bool ScheduleJobEditor::createDefaultSchedule(const QDateTime &now) const
{
    bool made = false;
    mFile.update([&](QuarvelScheduleFile::Items &items) {
        if (!itemsOfUser(items, userKey(), mAccount.console).isEmpty())
            return false;
        Form form;
        form.job = Job::Online;
        form.daily = true;
        form.days = {0, 1, 2, 3, 4, 5, 6};
        QuarvelScheduleItem item = newItem(form, now);
        const QDateTime recommended = ScheduleNextRun::recommendedCalendarDateForSchedule(now);
        const QDate today = now.toLocalTime().date();
        QDateTime start(QDate(today.year(), today.month(), recommended.date().day()), recommended.time());
        if (!start.isValid() || start < now)
            start = now.addSecs(3 * 3600);
        item.setScheduleTime(start);
        items.append(item);
        made = true;
        return true;
    });
    return made;
}

bool ScheduleJobEditor::addNetworkDriveSchedules() const
{
    bool added = false;
    mFile.update([&](QuarvelScheduleFile::Items &items) {
        const QList<QuarvelScheduleItem> mine = itemsOfUser(items, userKey(), mAccount.console);
        for (const QuarvelScheduleItem &item : mine)
            if (item.scheduleType() == 0 && item.backupType() == int(Job::NetworkDrive))
                return false;
        for (const QuarvelScheduleItem &item : mine) {
            if (item.scheduleType() != 0 || item.backupType() != int(Job::Online))
                continue;
            QuarvelScheduleItem twin = item;
            twin.setBackupType(int(Job::NetworkDrive));
            twin.setProcessReferenceFile(
                QVSupportFileManager::idFileManager()->pathForApplicationFile(referenceCode(Job::NetworkDrive)));
            // The online job may be running; its twin has not started.
            twin.setStatus(QuarvelScheduleItem::NotStarted);
            items.append(twin);
            added = true;
        }
        return added;
    });
    return added;
}
