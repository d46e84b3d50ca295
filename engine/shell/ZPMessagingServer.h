#pragma once

#include <QString>
#include <QVariant>

// A messaging endpoint kept for its interface: the engine never makes one, and both of its
// operations do nothing.
class ZPMessagingServer {
public:
    void connectionDidDie(const QVariant &) {}
    void sendReceiveMessageString(const QString &) {}
};
