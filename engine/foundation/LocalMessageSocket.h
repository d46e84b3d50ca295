#pragma once

#include <QByteArray>
#include <QtGlobal>

// One connected client of the local message link, as the user registry writes to it. Writes
// may come from any thread and are sent in the order they were made; a closed connection takes
// them without effect. The tag only labels the write.
class LocalMessageSocket {
public:
    virtual ~LocalMessageSocket() = default;
    virtual void writeData(const QByteArray &data, long tag) = 0;
    virtual quint16 localPort() const = 0;
};
