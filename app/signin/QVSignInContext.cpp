#include "app/signin/QVSignInContext.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "app/signin/LoginViewController.h"
#include "app/signin/QVSignInHost.h"
#include "common/platform/ConsoleUser.h"

QString QVSignInContext::consoleUser() const
{
    const QString user = ConsoleUser::sessionUserName();
    return user.isEmpty() ? loggedInProfileName : user;
}

QString QVSignInContext::accountName() const
{
    return User::sharedUser()->UserName();
}

QVariantMap QVSignInContext::userDetails() const
{
    return login ? login->loggedInUserDetails() : QVariantMap();
}

QVariantMap QVSignInContext::accountDetails() const
{
    return login ? login->loggedInAccountDetails() : QVariantMap();
}

void QVSignInContext::send(const QString &type, const QVariantMap &data) const
{
    host->sendData({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
}
