#pragma once

#include <QString>

// Facts about this computer that the original took from IOKit and the sharing settings. The
// files behind them are named in the configuration table ("MachineIdFilePath",
// "MachineInfoFilePath", "HostNameFilePath"), so tests can supply their own.
class MachineIdentity {
public:
    MachineIdentity() = delete;

    // The stand-in for the hardware serial number: 32 upper-case hexadecimal digits derived from
    // the machine id by a keyed hash, so the raw id never leaves the machine and every process
    // (root or not) gets the same value. Null when the machine id is missing or malformed.
    static QString platformSerialNumber();

    // The user-visible computer name (the pretty host name), else the static host name; null
    // when neither is set.
    static QString computerName();
    // The static host name, else the kernel's.
    static QString localHostName();

    // The release version of the system as dotted numbers ("12.5"), or null.
    static QString systemVersion();
    // The kernel's machine field ("x86_64").
    static QString hardwareMachine();

};
