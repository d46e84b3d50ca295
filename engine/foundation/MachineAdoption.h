#pragma once

#include <QString>
#include <QVariantMap>

// Whether another computer adopted this one for an account: a mark the engine alone keeps in the
// account's root-only folder ("MachineAdoptStatus"), since the console's remote management of the
// account stays off while it stands. A user's programs learn the state over the link.
class MachineAdoption {
public:
    MachineAdoption() = delete;

    // The mark's path; empty for an account that is no single path component or no configured key.
    static QString path(const QString &account);
    static bool isAdopted(const QString &account);
    // Writes the mark when it is missing; true when it stands afterwards.
    static bool mark(const QString &account);
    // Removes the mark (the account signed in again on this computer); true when none is left.
    static bool clear(const QString &account);
    // The message that tells a monitor of the account the state:
    // {"type": "MachineAdoptStatus", "data": {"UserName", "IsMachineAdopted"}}.
    static QVariantMap statusMessage(const QString &account);
};
