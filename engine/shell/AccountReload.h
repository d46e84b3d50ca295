#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

class ZazivurAvevezController;

// The controller's account fields read again from the console user's last sign-in details: on
// each update tick while either account name is empty, 30 seconds later. Passwords are kept in
// memory only, never traced.
namespace AccountReload {

struct Fields {
    QString quarvelUserName;
    QString userName; // the sister service's account name
    QString password;
    QString scriptPassword;
    QString userAtServer;
    QString serverName;
    bool encoded = false;
};

// `setUserData`: the fields after reading the sign-in details `d`. `encodedKeyMarker` answers
// whether the account named in `d` keeps its private key ("ENCL" beside "EncKeyPath"); it is
// asked only for a storage-service account. An account name that is not one path component
// leaves every field as it was (false).
bool setUserData(Fields &fields, const QVariantMap &d, bool storageServiceAccount,
                 const std::function<bool(const QString &account)> &encodedKeyMarker);

// The same over the controller's own fields.
void setUserData(ZazivurAvevezController &controller, const QVariantMap &d);
Fields fieldsOf(const ZazivurAvevezController &controller);

// One tick's step: `mIsVornUser` from the storage-service marker of the account, then, while an
// account name is empty and the last sign-in details exist, their reload after `delay`.
void checkForReload(ZazivurAvevezController &controller, std::chrono::milliseconds delay);

// Before an automatic sync of the listing account `ldbUserName`: when the controller's account
// (`guserName`) is empty or another, the fields are read again at once from the console user's
// last sign-in details.
void reloadForListingAccount(ZazivurAvevezController &controller, const QString &ldbUserName);

// At start-up: `mIsVornUser` from the storage-service marker, then the fields from the console
// user's last sign-in details `signIn`.
void loadAtStart(ZazivurAvevezController &controller, const QVariantMap &signIn);

// Chains the step onto the controller's update tick (after what is chained already) and gives the
// controller its start-up loader.
void install(ZazivurAvevezController &controller);

} // namespace AccountReload
