#pragma once

#include "engine/foundation/ProfileFiles.h"

#include <QString>

#include <optional>
#include <sys/types.h>

// The update a profile's monitor downloaded and left for the engine to install. Everything in the
// profile's hand-over folder ("UpdateHandOverFolderPath") is that user's input: the request
// "checkfile.plist", the setup and its detached signature are read with the user's rights through
// `ProfileFiles`, the setup and signature are copied into a folder of the engine's own, and only
// that copy is checked with `SignedFileVerifier` against "UpdatePublicKeyPath". What is installed
// is the checked copy, never a file the user can still change.
class UpdateHandOver {
public:
    UpdateHandOver() = delete;

    // The largest setup taken.
    static constexpr qint64 kMaxSetupBytes = 512LL * 1024 * 1024;

    struct Request {
        QString installType;  // "SilentInstall" or "Default"
        QString setupName;    // as the request names it
        QString checkedSetup; // the engine's verified copy; empty when refused
        QString error;        // why the request was refused; empty when it may be installed
        bool ok() const { return error.isEmpty(); }
    };

    // The profile's hand-over folder.
    static QString folderForProfile(const QString &profile);
    // The setup the profile's pending request names, as it stands: nothing when there is no
    // request or no setup to take. A caller that remembers it works once per package.
    static std::optional<ProfileFiles::Identity> pendingSetup(const QString &profile);
    // Takes the profile's pending request: none when there is no "checkfile.plist". The copies go to
    // `engineFolder` (made root's 0700 when missing); `keyOwner` is the owner the public key must have.
    static std::optional<Request> take(const QString &profile, const QString &engineFolder, uid_t keyOwner = 0);
};
