#pragma once

#include "app/shell/QVSessionSignal.h"

// Puts a sink in the session bus's place; an empty sink gives the bus back.
class QVSessionSignalTestAccess {
public:
    static void setSink(QVSessionSignal::Sink sink) { QVSessionSignal::sink() = std::move(sink); }
};
