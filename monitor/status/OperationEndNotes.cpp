#include "status/OperationEndNotes.h"

#include "platform/PropertyList.h"
#include "foundation/ScheduleNotificationFiles.h"
#include "scheduler/ScheduleNotificationSettings.h"
#include "status/DesktopNotifier.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OperationEndNotes", text);
}

enum class Kind { OnlineBackup, LocalBackup, Restore };

QString title(Kind kind)
{
    switch (kind) {
    case Kind::Restore:
        return tr("Restore Status");
    case Kind::LocalBackup:
        return tr("Local Backup status");
    case Kind::OnlineBackup:
        break;
    }
    return tr("Backup status");
}

// The job's counts in the words of the status window.
QString counts(Kind kind, const QString &total, const QString &done, qint64 failed)
{
    const bool restore = kind == Kind::Restore;
    QStringList lines;
    if (!total.isEmpty())
        lines << (restore ? tr("Files considered for restore:") : tr("Files considered for backup:")) +
                     QLatin1Char(' ') + total;
    if (!done.isEmpty())
        lines << (restore ? tr("Files restored now:") : tr("Files backed up now:")) + QLatin1Char(' ') + done;
    if (failed != 0)
        lines << (restore ? tr("Files failed to restore:") : tr("Files failed to backup:")) + QLatin1Char(' ') +
                     QString::number(failed);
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
    const Kind kind = text("ScheduledType") == QLatin1String("Restore") ? Kind::Restore
                      : details.value(QStringLiteral("isLocalBackup")).toBool() ? Kind::LocalBackup
                                                                                 : Kind::OnlineBackup;
    Note note{title(kind), {}};
    if (!text("ErrorMessage").isEmpty())
        note.body = text("ErrorMessage");
    else if (!text("StatusMessage").isEmpty())
        note.body = text("StatusMessage");
    else
        note.body = counts(kind, text("TotalCount"), text("SuccessCount"),
                           details.value(QStringLiteral("FailureCount")).toLongLong());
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
    const Kind kind = type == 2 || type == 3 ? Kind::Restore : type == 1 ? Kind::LocalBackup : Kind::OnlineBackup;
    const QVariantMap data = progress.value(QStringLiteral("operationData")).toMap();
    // A completion without its outcome tells nothing worth a note.
    if (!data.contains(QStringLiteral("completionStatus")))
        return std::nullopt;
    const QString operation = kind == Kind::Restore ? tr("restore") : tr("backup");
    Note note{title(kind), {}};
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
