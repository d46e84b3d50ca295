#include "common/network/URLError.h"

URLError::URLError(const QString &domain, int code, const QString &description, const QVariantMap &userInfo)
    : mDomain(domain), mCode(code), mDescription(description), mUserInfo(userInfo)
{
}
