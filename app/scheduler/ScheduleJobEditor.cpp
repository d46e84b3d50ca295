#include "scheduler/ScheduleJobEditor.h"

#include "account/QVSupportFileManager.h"
#include "foundation/ScheduleNextRun.h"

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
    item.setScheduleTime(QDateTime(now.date(), form.startTime.time()));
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
    item.setScheduleTime(ScheduleNextRun::nextTransferDate(item, now));
    return item;
}

bool ScheduleJobEditor::updateSchedulerDetails(const Form &form, const QDateTime &now) const
{
    const qint32 frequency = frequencyFor(form);
    const Job job = mAccount.vornUser || form.job == Job::Restore ? form.job : Job::Online;
    return mFile.update([&](QuarvelScheduleFile::Items &items) {
        bool exists = false;
        for (const QuarvelScheduleItem &item : itemsOfUser(items, userKey(), mAccount.console))
            exists = exists || isJob(item, job);
        if (!exists) {
            if (frequency < 0)
                return false;
            // One backup item per job kind and console user, whichever account made the older one.
            if (job != Job::Restore)
                items.removeIf([&](const QuarvelScheduleItem &item) {
                    const QString name = item.username();
                    const QString user = name.section(kSeparator, 1, 1);
                    return item.backupType() == static_cast<qint32>(job) &&
                           (name == mAccount.accountName ||
                            name == mAccount.accountName + kSeparator + mAccount.console ||
                            user == mAccount.console);
                });
            items.append(newItem(form, now));
            return true;
        }
        const QString account = mAccount.accountPart;
        for (qsizetype i = 0; i < items.size(); ++i) {
            QuarvelScheduleItem &item = items[i];
            if (itemsOfUser({item}, account, mAccount.console).isEmpty() || !isJob(item, job))
                continue;
            if (frequency < 0) {
                // Neither box on: the job goes; the next item of the job is looked at as well.
                items.removeAt(i--);
                continue;
            }
            item.setSendEmailNotification(form.sendEmail);
            item.setNotifyMe(form.notifyMe);
            item.setEmailids(form.emails);
            item.setNotifyOnFailure(form.desktopNotification);
            item.setShouldStartMissedScheduleBackup(form.startMissed);
            item.setSelectedDaysForSchedule(form.days);
            item.setScheduleTime(form.startTime);
            item.setFrequency(frequency);
            item.setScheduleTime(ScheduleNextRun::nextTransferDate(item, now));
            break;
        }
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
        QDateTime start(QDate(now.date().year(), now.date().month(), recommended.date().day()),
                        recommended.time());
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
