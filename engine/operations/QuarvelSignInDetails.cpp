#include "engine/operations/QuarvelSignInDetails.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QFileInfo>

namespace {
QString configured(const QString &key, const QVariantList &arguments)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), arguments));
}

QString text(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}
} // namespace

namespace {
// The account names a folder of the profile's: it must stay one path component.
bool isOnePathComponent(const QString &user)
{
    return !user.isEmpty() && user != QLatin1String(".") && user != QLatin1String("..") &&
           !user.contains(QLatin1Char('/'));
}

// `who` is the profile's name or its context, as the profile's files are read.
template <typename Who> QVariantMap readBelow(const QString &home, const QString &user, const Who &who)
{
    if (!isOnePathComponent(user) || home.isEmpty())
        return {};
    return ProfileFiles::readDictionary(configured(QStringLiteral("LoginDetailsFilePath"), {home, user}),
                                        who);
}

template <typename Who> QVariantMap settingsBelow(const QString &home, const QString &user, const Who &who)
{
    if (home.isEmpty())
        return {};
    return ProfileFiles::readDictionary(configured(QStringLiteral("ApplicationUserDefault"), {home}), who)
        .value(user)
        .toMap();
}
} // namespace

QVariantMap QuarvelSignInDetails::read(const QString &user, const QString &profile)
{
    return isOnePathComponent(user)
               ? readBelow(SystemLocations::homeDirectoryForProfile(profile), user, profile)
               : QVariantMap();
}

QVariantMap QuarvelSignInDetails::read(const ProfileContext &context)
{
    return read(context.user, context.known());
}

QVariantMap QuarvelSignInDetails::read(const QString &user, const ProfileFiles::KnownProfile &known)
{
    return readBelow(known.home, user, known);
}

QString QuarvelSignInDetails::userSettingsPath(const QString &profile)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    return home.isEmpty() ? QString() : configured(QStringLiteral("ApplicationUserDefault"), {home});
}

QVariantMap QuarvelSignInDetails::userSettings(const QString &user, const QString &profile)
{
    return settingsBelow(SystemLocations::homeDirectoryForProfile(profile), user, profile);
}

QVariantMap QuarvelSignInDetails::userSettings(const ProfileContext &context)
{
    return settingsBelow(context.home, context.user, context.known());
}

bool QuarvelSignInDetails::fill(QuarvelUserData &account, const QString &user, const QString &profile,
                                Form form)
{
    const QVariantMap details = read(user, profile);
    if (details.isEmpty())
        return false;
    fillFrom(account, details, UserDS::userDsObject()->getVornSrvPort(profile), form);
    return true;
}

QString QuarvelSignInDetails::fillForOperation(QuarvelUserData &account, const ProfileContext &context)
{
    const QString &user = context.user;
    const QVariantMap details = read(context);
    const auto problem = [&user](const char *what) {
        return QStringLiteral("The sign-in details of account %1 %2. Sign in again.")
            .arg(user, QString::fromLatin1(what));
    };
    if (details.isEmpty())
        return problem("are missing or cannot be read");
    if (text(details, "Username").isEmpty())
        return problem("name no user");
    const ProfileFiles::KnownProfile known = context.known();
    fillFrom(account, details, UserDS::userDsObject()->getVornSrvPort(known), Form::Operation, known);
    if (account.userName().isEmpty())
        return problem("name no account");
    // The transfer engine's password file is made from the encoded password: without it every run
    // would be refused by the server and retried.
    if (account.encodedPwd().isEmpty())
        return problem("hold no password");
    return {};
}

void QuarvelSignInDetails::fillFrom(QuarvelUserData &account, const QVariantMap &details, const QString &port,
                                    Form form, const ProfileFiles::KnownProfile &known)
{
    const bool vorn = details.value(QStringLiteral("isVorn")).toBool();
    account.setIsVornUser(vorn);
    if (vorn) {
        account.setUserName(text(details, "Username"));
        if (details.contains(QStringLiteral("Password")))
            account.setPassword(text(details, "Password"));
        else
            account.setPassword(decryptedString(text(details, "QuarvelPassword")));
    } else if (form == Form::Operation) {
        account.setUserName(text(details, "QuarvelUsername"));
        account.setPassword(decryptedString(text(details, "Password")));
        account.setLoggedUserName(text(details, "Username"));
        account.setLoggedPassword(decryptedString(text(details, "Password")));
    } else {
        account.setUserName(text(details, "QuarvelUsername"));
        account.setPassword(decryptedString(text(details, "QuarvelPassword")));
        account.setLoggedUserName(text(details, "Username"));
        account.setLoggedPassword(decryptedString(text(details, "Password")));
    }

    if (details.contains(QStringLiteral("EPassword")))
        account.setEncodedPwd(decryptedString(text(details, "EPassword")));
    else if (form == Form::Operation && details.contains(QStringLiteral("QuarvelPassword")))
        account.setEncodedPwd(decryptedString(text(details, "Password")));

    if (details.contains(QStringLiteral("encpvtkey"))) {
        account.setEncodedPrivKey(decryptedString(text(details, "encpvtkey")));
    } else {
        const QString keyOwner =
            vorn || form == Form::Schedule ? text(details, "Username") : text(details, "QuarvelUsername");
        account.setEncodedPrivKey(ZPUtility::privateKeyEncodedStringForUser(
            keyOwner, AccountKeyChecks::keyMarked(keyOwner, known)));
    }

    account.setPort(QStringLiteral("--port=%1").arg(port));
    account.setIsDefaultKeyAccount(text(details, "EncType") == QLatin1String("DEFAULT"));
    account.setServerType(details.contains(QStringLiteral("isVorn")) && !vorn ? 3 : 0);
    if (details.contains(QStringLiteral("pvtkey")))
        account.setPrivateKey(text(details, "pvtkey"));
    account.setVornServerIP(text(details, "serverName"));
    if (form == Form::Operation)
        account.setServerIP(text(details, "serverIP"));
    const bool unpaidSpecial = text(details, "Plan") == QLatin1String("Unpaid") &&
                               details.contains(QStringLiteral("planspecial")) &&
                               !text(details, "planspecial").isEmpty();
    account.setIsSubAccount(details.contains(QStringLiteral("ParentAccount")) || unpaidSpecial);
}

namespace {
QString storedOrMachineName(const MultipleComputerState &state, const QString &user)
{
    const QString name = state.storedName(user).value_or(QString());
    return name.isEmpty() ? ZPUtility::machineName() : name;
}
} // namespace

QString QuarvelSignInDetails::computerNameForUser(const QString &user, const QString &profile)
{
    return storedOrMachineName(ProfileComputerState::read(profile), user);
}

QString QuarvelSignInDetails::computerNameForUser(const QString &user, const ProfileContext &context)
{
    return storedOrMachineName(ProfileComputerState::read(context.known()), user);
}

bool QuarvelSignInDetails::fillDevice(QuarvelUserData &account, const QString &user)
{
    const QString path = configured(QStringLiteral("DeviceInfoPath"), {user});
    if (!QFileInfo::exists(path))
        return false;
    const QVariantMap device = PropertyList::readDictionary(path);
    account.setServerRoot(device.value(QStringLiteral("server_root")).toString());
    account.setDeviceID(device.value(QStringLiteral("device_id")).toString());
    return true;
}
