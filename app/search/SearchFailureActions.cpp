#include "app/search/SearchFailureActions.h"

int SearchFailureActions::run(const QString &error) const
{
    const auto has = [&error](const char *phrase) { return error.contains(QLatin1String(phrase)); };
    int ran = 0;
    const auto fire = [&ran](const std::function<void()> &action) {
        if (action)
            action();
        ++ran;
    };
    if (has("account has been cancelled"))
        fire(accountCancelled);
    if (has("failed to get the device information") || has("Invalid device id"))
        fire(deviceUnknown);
    if (has("device is deleted/removed"))
        fire(computerDeleted);
    if (has("encryption verification failed"))
        fire(encryptionMismatch);
    return ran;
}
