#include "engine/operations/SessionUploadSettings.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/operations/QuarvelSignInDetails.h"

namespace {

// A name that stays one component of the paths it is put in.
bool isAccountName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

} // namespace

SessionUploadSettings SessionUploadSettings::of(const QString &account, const QString &profile)
{
    SessionUploadSettings settings;
    const QVariantMap details = QuarvelSignInDetails::read(account, profile);
    if (details.isEmpty()) {
        if (!isAccountName(account))
            return settings;
        // The engine's own record of the account's listing, kept where only root writes.
        const QVariantMap listing = PropertyList::readDictionary(ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")), {account}));
        settings.storageService = listing.value(QStringLiteral("Account Type")).toBool();
        settings.password = decryptedString(listing.value(QStringLiteral("Password")).toString());
        return settings;
    }
    const auto text = [&details](const char *key) { return details.value(QLatin1String(key)).toString(); };
    const QString signedIn = text("QuarvelUsername");
    settings.storageService =
        isAccountName(signedIn) &&
        ProfileAccountFiles::exists(QStringLiteral("VornUserDetails"), profile, signedIn);
    // The storage-service engine takes the password in its own encoded form, whether or not the
    // account keeps its key ("ENCL"): the sign-in's plain password would be refused.
    if (settings.storageService)
        settings.password = details.contains(QStringLiteral("EPassword")) ? decryptedString(text("EPassword"))
                                                                          : text("Password");
    else
        settings.password = decryptedString(text("QuarvelPassword"));
    // The sign-in keeps the key scrambled; the engine takes it as the account encoded it.
    if (details.contains(QStringLiteral("encpvtkey"))) {
        settings.privateKey = decryptedString(text("encpvtkey"));
    } else {
        const QString owner = details.value(QStringLiteral("isVorn")).toBool() ? text("Username") : signedIn;
        if (isAccountName(owner))
            settings.privateKey =
                ZPUtility::privateKeyEncodedStringForUser(owner, AccountKeyChecks::keyMarked(owner));
    }
    return settings;
}
