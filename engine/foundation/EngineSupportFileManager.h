#pragma once

#include "common/platform/ApplicationFileCodes.h"
#include "engine/foundation/ProfileFiles.h"

#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>

namespace engine {

// The engine's numbered files and folders (numbers 0-121) for one account on one profile; a
// numbering of its own, separate from the windowed application's (::QVSupportFileManager), with
// only the configuration keys in common. Each owner makes its own object and binds it to the
// account, the profile and, for local backups, the drive.
class EngineSupportFileManager {
public:
    EngineSupportFileManager() = default;
    EngineSupportFileManager(const EngineSupportFileManager &) = delete;
    EngineSupportFileManager &operator=(const EngineSupportFileManager &) = delete;

    // "" for the numbers 92 and 93 and outside 0-121.
    QString pathForApplicationFile(int number) const;
    // The same, for a manager bound to the account (as both names) and the profile.
    static QString pathForAccountFile(const QString &account, const QString &profile, int number);

    // The number's property list as `ProfileFiles` reads a file of the bound profile: one below its
    // home must be reached without a link and be the user's own; a machine-wide one is the
    // engine's. Null when missing or refused.
    QVariant readPropertyList(int number) const;

    // A null name changes nothing.
    void setQuarvelUserName(const QString &name);
    QString quarvelUserName() const;
    void setUserName(const QString &name);
    // Binds the profile and looks its home folder up; a profile without one gives paths made with
    // the profile name in its place.
    void setProfileName(const QString &profile);
    // Binds a profile whose home and user its request has looked up already.
    void setKnownProfile(const ProfileFiles::KnownProfile &known);
    QString profile() const;
    QString homeDirectory() const;
    // A null drive changes nothing; `isChanged` is never written.
    void setDestinationDrive(const QString &drive, bool *isChanged = nullptr);
    QString destinationDrive() const;

    // The value stored under the key in the last sign-in details (number 52); "" when the file
    // or the value is missing.
    QVariant loginDetailForKey(const QString &key) const;

private:
    mutable std::mutex mMutex;
    QString gQuarvelUserName = QStringLiteral("");
    QString guserName = QStringLiteral("");
    QString gDestinationDrive = QStringLiteral("");
    QString mProfile = QStringLiteral("");
    QString mHomeDirectory = QStringLiteral("");
    // Set by setKnownProfile(): the profile's files are read as its user without a further look-up.
    std::optional<ProfileFiles::KnownProfile> mKnown;
};

} // namespace engine
