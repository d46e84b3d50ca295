#pragma once

#include "engine/foundation/ProfileFiles.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The files a profile keeps of one account in its own folders: their configured value takes the
// profile's home folder and the account ("%@/.local/share/Quarvel/%@/..."), or the account alone
// after a "~". The engine reads them only through `ProfileFiles`, as the profile's user wrote them.
class ProfileAccountFiles {
public:
    ProfileAccountFiles() = delete;

    // The path of `key` for the profile and account; empty when the key is not configured or the
    // profile has no home folder.
    static QString path(const QString &key, const QString &profile, const QString &account);
    static QString path(const QString &key, const ProfileFiles::KnownProfile &known, const QString &account);
    // The profiles signed in with the account, in name order, as the installed lookup knows them
    // (the engine shell installs its record of sign-ins); none without a lookup.
    static QStringList profilesOf(const QString &account);
    using ProfileLookup = std::function<QStringList(const QString &account)>;
    static void installProfileLookup(ProfileLookup lookup);
    // The first profile signed in with the account that keeps the file of `key` (with `suffix`
    // after its name) as `ProfileFiles` takes it; empty when none does.
    static QString profileKeeping(const QString &key, const QString &account, const QString &suffix = {});
    // The same, the known profile (when the account's) taken as its request looked it up.
    static QString profileKeeping(const QString &key, const QString &account, const QString &suffix,
                                  const ProfileFiles::KnownProfile &known);
    // The dictionary of `key` as that profile keeps it; empty when no profile does.
    static QVariantMap dictionaryOfAnyProfile(const QString &key, const QString &account);
    // The dictionary of `key` as the profile keeps it; with no profile, as any profile of the account does.
    static QVariantMap dictionary(const QString &key, const QString &profile, const QString &account);
    // Whether the profile (with no profile: any profile of the account) keeps the file of `key`.
    static bool exists(const QString &key, const QString &profile, const QString &account);
    // What the engine hands a profile of an account: `dictionary` written whole as the file of `key`
    // of the profile, or with no profile of every profile signed in with the account, each with
    // that profile user's rights (its folders made the user's 0700, the file the user's 0600).
    // False when there was no profile to write for or a write failed.
    static bool writeDictionary(const QString &key, const QString &profile, const QString &account,
                                const QVariantMap &dictionary);
    // Runs `work` on the path of the file of `key` of the profile (or of every profile of the
    // account) with that profile user's rights, after making its folder the user's 0700; for a
    // file the engine updates in place. False when there was no profile or a run failed.
    static bool withEachProfileFile(const QString &key, const QString &profile, const QString &account,
                                    const std::function<bool(const QString &path)> &work);
    // Changes the dictionary of `key` where the profile (with no profile: every profile of the
    // account) keeps it, read and written back with that user's rights; a profile without the file
    // gets none. False when a kept file could not be rewritten.
    static bool updateDictionary(const QString &key, const QString &profile, const QString &account,
                                 const std::function<void(QVariantMap &)> &change);
    // A file the engine keeps for itself in the account's root-only folder ("%@" the account alone)
    // whose copy it hands each profile signed in with the account: the copy's path in the profile's
    // account folder ("ProfileAccountFolderPath"), under the same file name. Empty without a home.
    static QString copyPath(const QString &key, const QString &profile, const QString &account);
    // Writes that copy whole for the profile, or with no profile for every profile signed in with
    // the account, each with that profile user's rights (folder the user's 0700, file the user's
    // 0600). False when there was no profile to write for or a write failed.
    static bool writeCopy(const QString &key, const QString &account, const QVariantMap &dictionary,
                          const QString &profile = {});
};
