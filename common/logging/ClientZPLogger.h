#pragma once

#include "common/logging/ZPLogger.h"

// The zip-archive helper's own unbuffered writers: ZPLogger's class methods without size checks,
// with every trace line left open (no line feed), and a typed writer that writes only to the
// configured archive log ("ArchiveHelperLogFilePath").
class ClientZPLogger : public ZPUnbufferedLogger<ClientZPLogger> {
public:
    static ZPLoggerSupport::Flavour flavour() { return ZPLoggerSupport::Flavour::Twin; }
};
