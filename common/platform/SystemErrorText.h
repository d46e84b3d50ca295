#pragma once

#include <QString>

// The C library's text for an error number, always in English whatever the user's locale: these
// texts go into logs, reasons and session logs that are read and matched later, never shown alone.
namespace SystemErrorText {
QString of(int error);
}
