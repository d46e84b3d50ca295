#include "signin/QVSignInContext.h"

#include "account/User.h"
#include "account/ZPUtility.h"
#include "signin/LoginViewController.h"
#include "signin/QVSignInHost.h"
#include "platform/ConsoleUser.h"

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
