#include "app/signin/LoginViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/RemoteManageSignInKeys.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVSignInHost.h"
#include "app/signin/QVStringEncoder.h"

namespace {

const QString kSuccess = QStringLiteral("SUCCESS");

QString text(const QVariantMap &map, const char *key)
{
    return PlistValue::stringValue(map.value(QString::fromLatin1(key)));
}

// The reply's own words for a refusal, else a general one.
QString refusal(const QVariantMap &reply)
{
    const QString description = text(reply, "desc");
    return description.isEmpty() ? QStringLiteral("Failed to login. Please check your username and password.")
                                 : description;
}

} // namespace

LoginViewController::LoginViewController(QVSignInHost *host) : mHost(host) {}

LoginViewController::~LoginViewController() = default;

void LoginViewController::signIn(const QString &user, const QString &password, const QString &privateKey,
                                 bool rememberMe)
{
    if (mStep != Step::Idle)
        return;
    mUser = user.trimmed();
    mPassword = password;
    mPrivateKey = privateKey;
    mRememberMe = rememberMe;
    mReplies = {};
    mLastError.clear();
    if (mUser.isEmpty() || mPassword.isEmpty()) {
        fail(QStringLiteral("Please enter your username and password."));
        return;
    }
    // The catalogue's account paths follow the account being signed in.
    QVSupportFileManager::idFileManager()->setQuarvelUserName(mUser);
    mIsFirstTimeLogin =
        !QVAccountFiles::exists(QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath));
    mHost->setLoginProgress(true);
    mScript = std::make_unique<ScriptController>();
    mScript->setDelegate(this);
    mStep = Step::ServerAddress;
    mScript->getServerAddress(mUser, mPassword);
}

bool LoginViewController::autoLogin()
{
    const QVariantMap last = QVAccountFiles::readDictionary(
        QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath));
    const QString user = text(last, "QuarvelUsername");
    const QString password = decryptedString(text(last, "QuarvelPassword"));
    const QVariant remember = last.value(QStringLiteral("RememberDetails"));
    if (user.isEmpty() || password.isEmpty() || (remember.isValid() && !PlistValue::boolValue(remember)))
        return false;
    const QString key =
        last.contains(QStringLiteral("pvtkey")) ? decryptedString(text(last, "pvtkey")) : QString();
    mIsAutoLogin = true;
    signIn(user, password, key, true);
    return true;
}

void LoginViewController::didScriptControllerFinishedSuccessfully(const QVariant &result, ScriptController *)
{
    // The user-details script's reply comes twice (as text and as XML): only the first counts,
    // and nothing that arrives after the sign-in ended may undo it.
    if (mStep == Step::Idle)
        return;
    const QVariantMap reply = result.toMap();
    if (mStep == Step::AccountService) {
        // The account is validated already: a refused details call costs only the
        // remote-management addresses, which the engine's daily refresh fills in later.
        if (text(reply, "message") != QLatin1String("FAILURE"))
            mReplies.accountService = reply;
        else
            QVAccountFiles::trace(QStringLiteral("Login: no account details from the user-details script: %1")
                                      .arg(text(reply, "desc")));
        finish();
        return;
    }
    if (text(reply, "message") != kSuccess) {
        if (mStep == Step::PrivateKey)
            fail(QStringLiteral("Invalid encryption key. Please enter the correct private key."));
        else
            fail(refusal(reply));
        return;
    }
    switch (mStep) {
    case Step::ServerAddress:
        mReplies.serverAddress = reply;
        rememberWebPort(reply);
        mStep = Step::Account;
        mScript->validateAccount(server(), mUser, mPassword);
        return;
    case Step::Account:
        mReplies.account = reply;
        if (text(reply, "accstat") == QLatin1String("C")) {
            fail(QStringLiteral("Account has been cancelled"));
            return;
        }
        if (text(reply, "enctype").compare(QLatin1String("PRIVATE"), Qt::CaseInsensitive) == 0) {
            if (mPrivateKey.isEmpty()) {
                mNeedsPrivateKey = true;
                mHost->askForPrivateKey();
                fail(QStringLiteral("Please enter your private encryption key."));
                return;
            }
            mStep = Step::PrivateKey;
            mScript->validateEncryptionKey(server(), mUser, mPassword, mPrivateKey);
            return;
        }
        mPrivateKey.clear();
        mStep = Step::Quota;
        mScript->getAccountQuota(server(), mUser, mPassword);
        return;
    case Step::PrivateKey:
        mStep = Step::Quota;
        mScript->getAccountQuota(server(), mUser, mPassword);
        return;
    case Step::Quota:
        mReplies.quota = reply;
        askAccountService();
        return;
    case Step::AccountService:
    case Step::Idle:
        return;
    }
}

void LoginViewController::askAccountService()
{
    // The engine opens the console session from the remote-management addresses that only the
    // account service's user-details script gives.
    mStep = Step::AccountService;
    mScript->GetDedavirorodAccountUsernameAndPassword(mUser, mPassword,
                                                      mPrivateKey.isEmpty() ? QStringLiteral("default")
                                                                            : mPrivateKey);
}

void LoginViewController::connectionError(const QString &message, ScriptController *)
{
    if (mStep == Step::Idle)
        return;
    if (mStep == Step::AccountService) {
        QVAccountFiles::trace(
            QStringLiteral("Login: no account details from the user-details script: %1").arg(message));
        finish();
        return;
    }
    fail(message.isEmpty() ? ScriptController::kConnectionFailure : message);
}

void LoginViewController::parsingFailedWithError(const QString &description, ScriptController *)
{
    if (mStep == Step::Idle)
        return;
    if (mStep == Step::AccountService) {
        QVAccountFiles::trace(
            QStringLiteral("Login: unreadable reply of the user-details script: %1").arg(description));
        finish();
        return;
    }
    fail(ScriptController::kConnectionFailure);
}

QString LoginViewController::server() const
{
    const QString web = text(mReplies.serverAddress, "webApiServer");
    return web.isEmpty() ? text(mReplies.serverAddress, "vornServer") : web;
}

void LoginViewController::rememberWebPort(const QVariantMap &serverAddress)
{
    // The account's web calls go to the port its server names; the script controller takes it
    // from the account's login details, which the sign-in rewrites whole once it succeeds.
    const QString port = text(serverAddress, "vornwebsrvrport");
    if (port.isEmpty())
        return;
    const QString path = QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath);
    QVariantMap details = QVAccountFiles::readDictionary(path);
    details.insert(QStringLiteral("vornwebsrvrport"), port);
    QVAccountFiles::writeDictionary(path, details);
}

void LoginViewController::fail(const QString &message)
{
    mStep = Step::Idle;
    mLastError = message;
    mIsAutoLogin = false;
    mIsPerformLoginDone = false;
    QVAccountFiles::trace(QStringLiteral("Login failed: %1").arg(message));
    mHost->setLoginProgress(false);
    mHost->setLoginMessage(message);
    if (onLoginFailed)
        onLoginFailed();
}

void LoginViewController::finish()
{
    mStep = Step::Idle;
    mNeedsPrivateKey = false;
    mAccountDetails = accountDetailsFrom(mReplies);
    mDetails = userDetailsFrom(mUser, mPassword, mPrivateKey, mRememberMe, mReplies);
    // The engine's encoded password, kept scrambled like the other stored secrets.
    if (const auto encoded = QVStringEncoder::executeEncodeCmd(mPassword, mAccountDetails))
        mDetails.insert(QStringLiteral("EPassword"), encryptedString(*encoded));
    mLastUser = mUser;
    mIsPerformLoginDone = true;
    mShouldShowLoginWindow = false;
    mPassword.clear();
    mPrivateKey.clear();
    mHost->setLoginProgress(false);
    mHost->setLoginMessage(QString());
    if (mIsFirstTimeLogin && onWillLoginForFirstTime)
        onWillLoginForFirstTime();
    if (onLoginSuccess)
        onLoginSuccess(mDetails, mAccountDetails);
}

QVariantMap LoginViewController::userDetailsFrom(const QString &user, const QString &password,
                                                 const QString &privateKey, bool rememberMe,
                                                 const Replies &replies)
{
    const QString storage = text(replies.serverAddress, "vornServer");
    QString web = text(replies.serverAddress, "webApiServer");
    if (web.isEmpty())
        web = storage;
    QVariantMap details{
        {QStringLiteral("QuarvelUsername"), user},
        // The engine and the monitor name the account by this key.
        {QStringLiteral("Username"), user},
        {QStringLiteral("QuarvelPassword"), encryptedString(password)},
        {QStringLiteral("Password"), encryptedString(password)},
        {QStringLiteral("isVorn"), true},
        {QStringLiteral("serverName"), storage},
        {QStringLiteral("serverIP"), storage},
        {QStringLiteral("webServerName"), web},
        {web, web},
        {user, storage},
        {QStringLiteral("UserAtServer"), QStringLiteral("%1@%2").arg(user, storage)},
        {QStringLiteral("QuarvelQuota"), text(replies.quota, "totalquota")},
        {QStringLiteral("QuarvelQuotaUsed"), text(replies.quota, "usedquota")},
        {QStringLiteral("dedup_enabled"), text(replies.account, "dedup") == QLatin1String("on")},
        {QStringLiteral("RememberDetails"), rememberMe ? 1 : 0},
        // The engine tells default-key accounts by this key.
        {QStringLiteral("EncType"),
         text(replies.account, "enctype").compare(QLatin1String("PRIVATE"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("PRIVATE")
             : QStringLiteral("DEFAULT")},
    };
    for (const char *port : {"vornsrvrport", "vornwebsrvrport"})
        if (!text(replies.serverAddress, port).isEmpty())
            details.insert(QString::fromLatin1(port), text(replies.serverAddress, port));
    if (!privateKey.isEmpty())
        details.insert(QStringLiteral("pvtkey"), encryptedString(privateKey));
    for (const auto &[replyKey, signInKey] : remoteManageSignInKeys())
        if (replies.accountService.contains(replyKey))
            details.insert(signInKey, PlistValue::stringValue(replies.accountService.value(replyKey)));
    return details;
}

QVariantMap LoginViewController::accountDetailsFrom(const Replies &replies)
{
    const bool privateKey =
        text(replies.account, "enctype").compare(QLatin1String("PRIVATE"), Qt::CaseInsensitive) == 0;
    const QString plan = text(replies.account, "plan");
    return {
        {QStringLiteral("IsVorn"), true},
        {QStringLiteral("IsBusiness"), text(replies.account, "business") == QLatin1String("true")},
        {QStringLiteral("EncType"), privateKey ? QStringLiteral("PRIVATE") : QStringLiteral("DEFAULT")},
        {QStringLiteral("dedup"), text(replies.account, "dedup") == QLatin1String("on")
                                      ? QStringLiteral("on")
                                      : QStringLiteral("off")},
        {QStringLiteral("AccountPlan"), plan.isEmpty() ? QStringLiteral("Personal") : plan},
        {QStringLiteral("AccountPlanType"), text(replies.account, "plantype")},
        {QStringLiteral("SubAccount"), text(replies.account, "subaccount") == QLatin1String("true")
                                           ? QStringLiteral("true")
                                           : QStringLiteral("false")},
        // The sidebar's layout; a reply without it keeps the usual order.
        {QStringLiteral("TabViewPlanType"), text(replies.account, "tabviewplantype").toInt()},
    };
}

void LoginViewController::DisconnectAccount()
{
    disconnect(true);
}

void LoginViewController::disconnectAccountWithoutAsking()
{
    disconnect(false);
}

void LoginViewController::disconnect(bool askAboutRunningJobs)
{
    if (askAboutRunningJobs && hasRunningJobs && hasRunningJobs()) {
        const int answer =
            mHost->alert(QStringLiteral("Signing out stops the backups and restores running for this "
                                        "account. Do you want to sign out?"),
                         QStringLiteral("Sign out"), {QStringLiteral("Sign Out"), QStringLiteral("Cancel")},
                         QVAlertButton::Alternate);
        if (answer != 1)
            return;
    }
    if (onDisconnect)
        onDisconnect();
    // A user who asked not to be remembered leaves no password behind.
    const QString lastPath = QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath);
    QVariantMap last = QVAccountFiles::readDictionary(lastPath);
    const QVariant remember = last.value(QStringLiteral("RememberDetails"));
    if (!last.isEmpty() && remember.isValid() && !PlistValue::boolValue(remember)) {
        for (const char *secret : {"QuarvelPassword", "Password", "EPassword", "pvtkey", "encpvtkey"})
            last.remove(QString::fromLatin1(secret));
        QVAccountFiles::writeDictionary(lastPath, last);
    }
    // The monitor takes its signed-out look (the counterpart of the sign-in's "EnablePreferences").
    mHost->postSessionSignal(ZPLocalizedString(QStringLiteral("DisablePreferencesNotification")), {});
    mIsDisconnected = true;
    mShouldShowLoginWindow = true;
    mIsPerformLoginDone = false;
    mIsAutoLogin = false;
    mHost->setWindowTitle(QString());
    mHost->showLoginPanel();
}
