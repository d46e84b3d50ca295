#pragma once

#include <QString>

#include <functional>

// What a failed search sets off elsewhere: each case-sensitive phrase of the error text has its
// action, and every phrase found runs its own. The shell installs the actions; one left unset does
// nothing.
struct SearchFailureActions {
    std::function<void()> accountCancelled;    // "account has been cancelled": sign out
    std::function<void()> deviceUnknown;       // device information missing: ask which device to adopt
    std::function<void()> computerDeleted;     // "device is deleted/removed": sign out of this computer
    std::function<void()> encryptionMismatch;  // "encryption verification failed": the key alert
    // Not run by run(): a failed trash delete that lost the device signs out as adopted elsewhere.
    std::function<void()> computerAdopted;

    // Runs the actions of the phrases in `error`, in the order above; the count that ran.
    int run(const QString &error) const;
};
