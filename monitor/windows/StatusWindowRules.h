#pragma once

#include <QRect>
#include <QString>
#include <QVariantMap>

// The status window's texts and sizes, apart from the widgets so each rule can be checked alone.
namespace StatusWindowRules {

// Lines a text takes in the window: each piece between line breaks counts its length / 70,
// rounded up (an empty piece counts one).
int calculateTotalLinesFromText(const QString &text);
// A button title of 16 characters or more shows its first 15 and "...".
QString buttonTitle(const QString &title);

// The next-job section for an error of `lines` lines: the section's and the label's heights.
struct NextJobHeights {
    int section;
    int label;
};
NextJobHeights nextJobHeightsForError(int lines);

// Kind of the last job, from the notification's "ScheduledType" and "isLocalBackup".
enum class JobKind { Restore, LocalBackup, Backup };
JobKind jobKind(const QVariantMap &data);
struct CountTitles {
    QString title, success, sync, failure, total;
};
CountTitles countTitles(JobKind kind);

// The quota line: empty when the quota is still to be calculated ("0.0 bytes"/"0 bytes"). An
// account whose total is 0 (or missing) has no limit known: its line is the used space alone,
// never "of 0 bytes", as for the unlimited flag.
QString quotaText(const QVariantMap &data, bool unlimitedFlag);
bool quotaToBeCalculated(const QString &used);
// Whether the details' "TotalQuota" names a limit (neither missing nor 0); the fill bar shows only then.
bool quotaTotalKnown(const QVariantMap &data);
// The banner's two lines; empty when they would claim protection up to a total that is unknown.
QPair<QString, QString> bannerTexts(const QVariantMap &data, bool businessUser);
// The next-job line, before a "StatusMessage" replaces it.
QString nextJobText(const QVariantMap &data, bool schedulesDisabled, bool cancelled);

// Where a window of `size` sits in the top right corner of `screen`.
QPoint topRightOrigin(const QRect &screen, const QSize &size);
// Where a pop-up of `size` opens near the tray: at the top right of the usable `area`, `inset` in
// from its right edge and down from its top, but never over the tray icon (`tray`; empty when the
// panel does not say): a panel that reserves no room of its own would leave the icon covered and
// out of the user's reach while the pop-up stands, so the pop-up moves below (or above) it.
QPoint popUpOrigin(const QRect &area, const QSize &size, const QRect &tray, const QPoint &inset = {});

// The quota figures in MiB from the engine's byte counts: the label, the bar's percentage and the
// stored figures. `used` 0 means not calculated.
struct QuotaFigures {
    double usedMiB = 0;
    double totalMiB = 0;
    int percent = 0;
};
QuotaFigures quotaFigures(const QString &usedBytes, const QString &totalBytes);

} // namespace StatusWindowRules
