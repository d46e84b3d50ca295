#pragma once

#include "engine/foundation/LocalMessageSocket.h"

#include <QString>
#include <QVariant>

#include <memory>

// One message of the local link as its handlers receive it: the type name, the payload (as a
// rule a dictionary; some messages carry a text or a number) and the connection it came on, so
// that a handler can bind or answer that connection.
struct IPCMessage {
    QString type;
    QVariant data;
    std::shared_ptr<LocalMessageSocket> connection;
};
