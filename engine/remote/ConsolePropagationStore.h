#pragma once

#include <QString>

#include <functional>

// What the console propagated last, per profile and account: the id store of item lines
// ("PropagationDetails", "AdminConsolePropagationDetails" for parent accounts; ids as decimal
// texts) or the time-stamp store of the web socket ("WebsockPropagationDetails"; numbers). A
// change is accepted only when it is newer than the recorded one, and is recorded at once. The
// file is the profile's user's (0600), read and written whole under its side lock.
class ConsolePropagationStore {
public:
    enum class Kind { Items, AdminItems, WebSocket };
    enum class Sight { Missing, NoEntry, Known, Unreadable };

    ConsolePropagationStore(QString profile, QString account, Kind kind);

    // The key with "LB" for the local set, "DB" for any other set, nothing without one; on the
    // web socket "lock" is "lockinfo" and the local set may carry the profile's name.
    QString storeKey(const QString &key, const QString &backupSet) const;
    bool accept(const QString &key, qint64 stamp, const QString &backupSet = {}) const;
    // Whether the account was seen on this profile before.
    Sight sight() const;
    const QString &path() const { return mPath; }

private:
    bool asUser(const std::function<bool()> &work) const;

    QString mProfile, mAccount, mPath;
    Kind mKind;
};
