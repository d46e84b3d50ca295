#include "monitor/windows/StatusWindowRules.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace StatusWindowRules {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StatusWindow", text);
}

} // namespace

int calculateTotalLinesFromText(const QString &text)
{
    int lines = 0;
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        const qsizetype length = piece.size(); // UTF-16 code units
        lines += length == 0 ? 1 : int((length + 69) / 70);
    }
    return lines;
}

QString buttonTitle(const QString &title)
{
    return title.size() >= 16 ? QStringLiteral("%1...").arg(title.left(15)) : title;
}

NextJobHeights nextJobHeightsForError(int lines)
{
    return {18 * lines + 15, 18 * lines};
}

JobKind jobKind(const QVariantMap &data)
{
    if (data.value(QStringLiteral("ScheduledType")).toString() == QLatin1String("Restore"))
        return JobKind::Restore;
    return data.value(QStringLiteral("isLocalBackup")).toBool() ? JobKind::LocalBackup : JobKind::Backup;
}

CountTitles countTitles(JobKind kind)
{
    switch (kind) {
    case JobKind::Restore:
        return {tr("Restore Status"), tr("Files restored now:"), tr("Files already present in the restore location:"),
                tr("Files failed to restore:"), tr("Files considered for restore:")};
    case JobKind::LocalBackup:
        return {tr("Local Backup status"), tr("Files backed up now:"), tr("Files already present in your device:"),
                tr("Files failed to backup:"), tr("Files considered for backup:")};
    case JobKind::Backup:
        break;
    }
    return {tr("Backup status"), tr("Files backed up now:"), tr("Files already present in your account:"),
            tr("Files failed to backup:"), tr("Files considered for backup:")};
}

bool quotaToBeCalculated(const QString &used)
{
    return used == QLatin1String("0.0 bytes") || used == QLatin1String("0 bytes");
}

QString quotaText(const QVariantMap &data, bool unlimitedFlag)
{
    const QString used = data.value(QStringLiteral("UsedQuota")).toString();
    if (quotaToBeCalculated(used))
        return {};
    if (unlimitedFlag || !quotaTotalKnown(data))
        return tr("Used space: %1").arg(used);
    return tr("%1 of %2 used").arg(used, data.value(QStringLiteral("TotalQuota")).toString());
}

bool quotaTotalKnown(const QVariantMap &data)
{
    const QString total = data.value(QStringLiteral("TotalQuota")).toString();
    return !total.isEmpty() && !quotaToBeCalculated(total);
}

QPair<QString, QString> bannerTexts(const QVariantMap &data, bool businessUser)
{
    const bool personal = data.value(QStringLiteral("AccountType")).toString() == QLatin1String("Personal");
    const bool full = (!personal && !businessUser && data.value(QStringLiteral("PercentageQuota")).toInt() > 89) ||
                      data.value(QStringLiteral("ErrorMessage")).toString().contains(QLatin1String("quota limit"));
    if (full)
        return {tr("You have utilized the allocated storage space."), tr("For further backups, upgrade your account.")};
    // A total of 0 (or none) is no known limit: the banner would claim protection up to nothing.
    if (!quotaTotalKnown(data))
        return {};
    return {tr("Your Mac data is only protected up to %1")
                .arg(data.value(QStringLiteral("TotalQuota")).toString()),
            tr("For more storage space")};
}

QString nextJobText(const QVariantMap &data, bool schedulesDisabled, bool cancelled)
{
    const QString error = data.value(QStringLiteral("ErrorMessage")).toString();
    if (!error.isEmpty())
        return tr(qPrintable(error));
    if (schedulesDisabled)
        return tr("You have disabled all scheduled jobs.");
    if (cancelled)
        return tr("Your account has been canceled.");
    const QString next = data.value(QStringLiteral("NextScheduledItem")).toString();
    return next.isEmpty() ? tr("You have no scheduled jobs")
                          : tr("Your next scheduled job will start on %1").arg(tr(qPrintable(next)));
}

QPoint topRightOrigin(const QRect &screen, const QSize &size)
{
    return {screen.x() + screen.width() - size.width(), screen.y()};
}

QPoint popUpOrigin(const QRect &area, const QSize &size, const QRect &tray, const QPoint &inset)
{
    QPoint origin = topRightOrigin(area, size) + QPoint(-inset.x(), inset.y());
    if (tray.isEmpty() || !QRect(origin, size).intersects(tray))
        return origin;
    // A panel at the bottom: above the icon; otherwise below it.
    if (tray.center().y() > area.center().y())
        origin.setY(tray.top() - size.height());
    else
        origin.setY(tray.bottom() + 1);
    return origin;
}

QuotaFigures quotaFigures(const QString &usedBytes, const QString &totalBytes)
{
    QuotaFigures figures;
    figures.usedMiB = usedBytes.toDouble() / 1024.0 / 1024.0;
    figures.totalMiB = totalBytes.toDouble() / 1024.0 / 1024.0;
    if (figures.totalMiB > 0)
        figures.percent = int(std::lround(float(100.0 * figures.usedMiB / figures.totalMiB)));
    return figures;
}

} // namespace StatusWindowRules
