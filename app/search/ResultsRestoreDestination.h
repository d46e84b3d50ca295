#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The "Restore to:" choice of the search and trash views: the user picks a folder ("Where to
// Restore?"); a writable one is kept, absolute and normalised, in the account's
// restore-destination file; an unwritable one is refused with an alert and changes nothing; a
// cancelled choice writes the folder shown again.
class ResultsRestoreDestination {
public:
    using Chooser = std::function<std::optional<QString>(const QString &start)>;
    using Alert = std::function<void(const QString &)>;

    // The folder to show afterwards, or nothing when the shown one stays. `chooser` unset: a
    // folder dialog over `parent`.
    static std::optional<QString> choose(QWidget *parent, const QString &shown, const Chooser &chooser,
                                         const Alert &alert);
};
