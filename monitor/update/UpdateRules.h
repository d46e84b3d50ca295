#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The small fixed rules of the software update: the date file of the next automatic check, the
// remind-me-later choices, the download's byte label and which setup names may become paths.
class UpdateRules {
public:
    UpdateRules() = delete;

    // The earliest time of the next automatic check; without a readable file `now` - 600 s, so a
    // check is due at once.
    static QDateTime nextCheck(const QString &dateFile, const QDateTime &now);
    // Stores `when` as the calendar fields "date", "month", "year", "hour", "min", "sec", atomically.
    static bool setNextCheck(const QString &dateFile, const QDateTime &when);
    // Seconds to the next check for a remind-me-later choice ("2 days" ... "15 days"; else a day).
    static qint64 postponeSeconds(const QString &choice);
    // "12 KB of 3.4 MB"; nothing from 1,000,000,000 received bytes on (the label stays as it was).
    static std::optional<QString> byteLabel(qint64 received, qint64 total);
    // A setup name is one plain file name: no "/", "\\", ".." and no leading ".".
    static bool isAcceptableSetupName(const QString &name);
    // The setup name without its extension: the download folder's name.
    static QString setupStem(const QString &name);
    // Automatic checks are off for a bundle version ending in "00".
    static bool checksAutomatically(const QString &bundleVersion);
};
