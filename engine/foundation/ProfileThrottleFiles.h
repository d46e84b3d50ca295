#pragma once

#include <QString>

#include <optional>

// The throttle a profile's transfer engine follows while it runs, read by its "--bw-file"
// arguments: the file of "BandwidthThrottleFilePathForVorn" and "QVThrottleB.txt" beside it. The
// engine runs as the profile's user, so both lie in that profile's own folder of the account, the
// user's 0600 in a 0700 folder, written by the engine with that user's rights.
class ProfileThrottleFiles {
public:
    ProfileThrottleFiles() = delete;

    static inline const QString kKey = QStringLiteral("BandwidthThrottleFilePathForVorn");
    static inline const QString kSecondName = QStringLiteral("QVThrottleB.txt");

    struct Paths {
        QString first;
        QString second;
        bool isEmpty() const { return first.isEmpty(); }
    };
    // The two files of the profile and account; empty when the profile has no home.
    static Paths paths(const QString &profile, const QString &account);
    // Writes the value into both files of the profile (with no profile: of every profile signed in
    // with the account). False when there was no profile to write for or a write failed.
    static bool write(const QString &profile, const QString &account, const QString &value);
    // The value the first file holds as the engine's checked reader takes it (with no profile: the
    // first profile of the account keeping it); nothing when there is none or it is refused.
    static std::optional<QString> read(const QString &profile, const QString &account);
};
