#pragma once

#include "common/runner/EngineRelaunchRule.h"

// Moves the relaunch's retry port to a port of a test's own service (back with kRetryPort).
class EngineRelaunchRuleTestAccess {
public:
    static void setRetryPort(quint16 port) { EngineRelaunchRule::sRetryPort = port; }
};
