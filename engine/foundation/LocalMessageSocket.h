#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One connected client of the local message link, as the user registry writes to it. Writes
// may come from any thread and are sent in the order they were made, each one whole; a closed
// connection takes them without effect. The tag only labels the write.
class LocalMessageSocket {
public:
    virtual ~LocalMessageSocket() = default;
    virtual void writeData(const QByteArray &data, long tag) = 0;
    virtual quint16 localPort() const = 0;
    // Whether the process on the other end may be bound to the profile. Connections that know
    // who is on the other end answer for themselves; others leave the check to their owner.
    virtual bool mayActForProfile(const QString &profile) const
    {
        Q_UNUSED(profile);
        return true;
    }
};
