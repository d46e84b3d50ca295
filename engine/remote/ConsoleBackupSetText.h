#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// A backup set as the console exchanges it (one path per line, CR LF, a folder with a trailing
// "/") and the set's reference file (a property-list array of absolute paths).
class ConsoleBackupSetText {
public:
    // The paths of a set fetched from the console, in order: double backslashes dropped, lines
    // split at CR LF, a leading word before the first "/" dropped, other backslashes dropped,
    // each result standardised as a path. `decoded` is the content after the console decoding.
    static QStringList parse(const QString &decoded);

    // What a set fetch answered: the paths to store, or nothing when the local set must stay.
    // An empty content counts as an empty set only when the status says so ("4008",
    // "cff2ca4a", or type "ok"/"noop"); a content that does not decode leaves the set alone.
    static std::optional<QStringList> fromFetchReply(const QVariant &reply);

    // The console text of the set's paths (not yet encoded).
    static QString text(const QStringList &paths, const std::function<bool(const QString &)> &isFolder);

    // The set type of a console set name of this profile: "OnlineBackupSet", "LocalBackupSet",
    // or "" for a name that is neither.
    static QString setType(const QString &setName, const QString &profile);
};
