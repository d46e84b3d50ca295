#include "app/signin/QVAccountData.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PlistValue.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInContext.h"
#include "app/signin/QVStringEncoder.h"

namespace {

QString text(const QVariantMap &map, const QString &key)
{
    const QString value = PlistValue::stringValue(map.value(key));
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

QVAccountData::QVAccountData(QVSignInContext *context)
    : mContext(context), mEncoder(&QVStringEncoder::executeEncodeCmd)
{
}

std::optional<QString> QVAccountData::encode(const QString &text) const
{
    return mEncoder(text, mContext->accountDetails());
}

void QVAccountData::setUserData(QVariantMap &l, const QVariantMap &a)
{
    User *user = User::sharedUser();
    const QString account = text(l, QStringLiteral("QuarvelUsername"));
    const QString web = a.isEmpty() || !PlistValue::boolValue(a.value(QStringLiteral("IsVorn")))
                            ? text(l, QStringLiteral("quotaServername"))
                            : text(l, QStringLiteral("webServerName"));
    user->setUserName(account);
    user->setPassword(decryptedString(text(l, QStringLiteral("QuarvelPassword"))));
    user->setVornServerIP(text(l, QStringLiteral("serverName")));
    user->setWebServerIP(web);
    user->setWebServerAddress(text(l, web));
    user->setIsBusinessUser(PlistValue::boolValue(a.value(QStringLiteral("IsBusiness"))));
    const QString plan = text(a, QStringLiteral("AccountPlan"));

    if (a.isEmpty() || !PlistValue::boolValue(a.value(QStringLiteral("IsVorn")))) {
        user->setLoggedUserName(text(l, QStringLiteral("ZephaneUserName")));
        user->setLoggedPassword(decryptedString(text(l, QStringLiteral("Password"))));
        user->setPort(ZPUtility::portParam());
        user->setVornUser(false);
        user->setISDefaultKey(true);
        user->setMUnlimtedAccess(true);
        QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("PlanFilePath"), account), plan);
    } else {
        const bool hasKey = l.contains(QStringLiteral("pvtkey"));
        const QString key =
            hasKey ? decryptedString(text(l, QStringLiteral("pvtkey"))) : QStringLiteral("pvtkey");
        user->setPrivateKey(key);
        const QString port = text(l, QStringLiteral("vornsrvrport"));
        user->setPort(port.isEmpty() ? ZPUtility::portParam() : QStringLiteral("--port=%1").arg(port));
        user->setServerIP(text(l, QStringLiteral("serverIP")));
        user->setVornUser(true);
        user->setISDefaultKey(text(a, QStringLiteral("EncType")) == QLatin1String("DEFAULT"));
        if (l.contains(QStringLiteral("EPassword")))
            user->setEncodedPwd(decryptedString(text(l, QStringLiteral("EPassword"))));
        else
            user->setEncodedPwd(
                encode(decryptedString(text(l, QStringLiteral("Password")))).value_or(QString()));
        const QString encodedKey = encode(key).value_or(QString());
        user->setEncodedPvtKey(encodedKey);
        l.insert(QStringLiteral("encpvtkey"), encryptedString(encodedKey));
        QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("PlanFilePath"), account), plan);
        QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("AccountTypeFilePath"), account),
                                  text(a, QStringLiteral("SubAccount")));
        const QString folder = mpcName();
        user->setMPCName(folder.isEmpty() ? ZPUtility::machineName() : folder);
        user->setMAccountPlanType(text(a, QStringLiteral("AccountPlanType")));
        user->setMUnlimtedAccess(true);
        mContext->isSuperAccount = false;
        // Each sign-in decides the flag afresh, so a parent account never keeps the sub-account
        // flag of the account signed in before it.
        user->setMIsSubAccount(false);
        if (text(a, QStringLiteral("SubAccount")) == QLatin1String("true"))
            user->setMIsSubAccount(true);
        else if (l.contains(QStringLiteral("ParentAccount")))
            mContext->isSuperAccount = true;
        else if (text(l, QStringLiteral("Plan")) == QLatin1String("Unpaid") &&
                 !text(l, QStringLiteral("planspecial")).isEmpty())
            mContext->isSuperAccount = true;
    }
    user->setServer1Name(text(l, account));
}

QString QVAccountData::mpcName() const
{
    User *user = User::sharedUser();
    const bool vorn = user->isVornUser();
    const auto fallback = [&] {
        return vorn ? QStringLiteral("/") + ZPUtility::machineName() : QStringLiteral("/");
    };
    if (!QVAccountFiles::exists(MultipleComputerState::ownPath()) &&
        !QVAccountFiles::exists(MultipleComputerState::machineWidePath()))
        return fallback();
    const QString account = user->UserName();
    const QVariantMap entry = MultipleComputerState::readOwn().entry(account);
    if (entry.contains(MultipleComputerState::kFolderName))
        return QStringLiteral("/") + text(entry, MultipleComputerState::kFolderName);
    if (!vorn && !account.isEmpty()) {
        MultipleComputerState::updateOwnEntry(account, [](QVariantMap &own) {
            if (own.contains(MultipleComputerState::kFolderName))
                return false;
            own.insert(MultipleComputerState::kFolderName, QStringLiteral(""));
            own.insert(MultipleComputerState::kEnabled, QStringLiteral("0"));
            return true;
        });
    }
    return fallback();
}

bool QVAccountData::isW2Account(const QVariantMap &userDetails)
{
    return text(userDetails, QStringLiteral("mappeduser")).startsWith(QLatin1String("www."));
}
