#include "monitor/status/OperationEndNotes.h"

#include "common/platform/PropertyList.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/status/DesktopNotifier.h"
#include "monitor/windows/StatusWindowRules.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

using StatusWindowRules::JobKind;

// The job's counts in the words of the status window; what was already there counts too, or a
// backup of files all present would read as nothing done.
QString counts(JobKind kind, const QVariantMap &details)
{
    const StatusWindowRules::CountTitles titles = StatusWindowRules::countTitles(kind);
    const auto text = [&](const char *key) { return details.value(QLatin1String(key)).toString(); };
    QStringList lines;
    const auto line = [&lines](const QString &title, const QString &value) {
        if (!value.isEmpty())
            lines << title + QLatin1Char(' ') + value;
    };
    line(titles.total, text("TotalCount"));
    line(titles.success, text("SuccessCount"));
    if (text("SyncFileCount").toLongLong() != 0)
        line(titles.sync, text("SyncFileCount"));
    if (const qint64 failed = details.value(QStringLiteral("FailureCount")).toLongLong(); failed != 0)
        line(titles.failure, QString::number(failed));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

OperationEndNotes::OperationEndNotes(DesktopNotifier *notifier, std::function<bool(const QString &, bool)> wanted,
                                     QObject *parent)
    : QObject(parent), mNotifier(notifier), mWanted(std::move(wanted))
{
    if (!mWanted)
        mWanted = &OperationEndNotes::isWantedBySettings;
    if (mNotifier)
        connect(mNotifier, &DesktopNotifier::activated, this, [this](int handle) {
            if (mHandles.remove(handle))
                emit statusWindowRequested();
        });
}

std::optional<OperationEndNotes::Note> OperationEndNotes::forScheduledEnd(const QVariantMap &details)
{
    // The engine's account notice (quota, next job) is not the end of a job.
    if (details.contains(QStringLiteral("Subtitle1")))
        return std::nullopt;
    const auto text = [&](const char *key) { return details.value(QLatin1String(key)).toString(); };
    const JobKind kind = StatusWindowRules::jobKind(details);
    Note note{StatusWindowRules::countTitles(kind).title, {}};
    if (!text("ErrorMessage").isEmpty())
        note.body = text("ErrorMessage");
    else if (!text("StatusMessage").isEmpty())
        note.body = text("StatusMessage");
    else
        note.body = counts(kind, details);
    if (note.body.isEmpty())
        return std::nullopt;
    return note;
}

std::optional<OperationEndNotes::Note> OperationEndNotes::forInteractiveEnd(const QVariantMap &progress)
{
    if (progress.value(QStringLiteral("progressType")).toInt() != 6 ||
        progress.value(QStringLiteral("operationStartType")).toInt() != 0)
        return std::nullopt;
    const int type = progress.value(QStringLiteral("operationType")).toInt();
    const JobKind kind = type == 2 || type == 3 ? JobKind::Restore : type == 1 ? JobKind::LocalBackup : JobKind::Backup;
    const QVariantMap data = progress.value(QStringLiteral("operationData")).toMap();
    // A completion without its outcome tells nothing worth a note.
    if (!data.contains(QStringLiteral("completionStatus")))
        return std::nullopt;
    const QString operation = kind == JobKind::Restore ? tr("restore") : tr("backup");
    Note note{StatusWindowRules::countTitles(kind).title, {}};
    switch (data.value(QStringLiteral("completionStatus")).toInt()) {
    case 0:
        note.body = tr("Your %1 has completed successfully.").arg(operation);
        break;
    case 1:
        note.body = tr("Your %1 has failed. Click to see its status.").arg(operation);
        break;
    default:
        return std::nullopt; // stopped by the user, who knows
    }
    return note;
}

bool OperationEndNotes::isWantedBySettings(const QString &account, bool restore)
{
    if (account.isEmpty())
        return false;
    const QString path = ScheduleNotificationSettings::notificationDetailsPath(account);
    return ScheduleNotificationFiles::desktopNoticeWanted(PropertyList::readDictionary(path), restore);
}

void OperationEndNotes::scheduledEnded(const QVariantMap &details)
{
    if (const auto note = forScheduledEnd(details))
        show(*note);
}

void OperationEndNotes::progressReceived(const QVariantMap &progress)
{
    const auto note = forInteractiveEnd(progress);
    if (!note)
        return;
    const int type = progress.value(QStringLiteral("operationType")).toInt();
    if (mWanted(progress.value(QStringLiteral("userName")).toString(), type == 2 || type == 3))
        show(*note);
}

void OperationEndNotes::show(const Note &note)
{
    if (!mNotifier)
        return;
    mHandles.insert(mNotifier->notify(note.summary, note.body, kExpireMs));
}
