#pragma once

#include "common/platform/ApplicationFileCodes.h"

#include <QString>

// Whom the numbered paths are filled for: the console user and the signed-in account. The engine
// controller answers; the paths ask it anew on each call.
class ApplicationFileUsers {
public:
    virtual ~ApplicationFileUsers() = default;
    virtual QString applicationFileConsoleUser() const = 0;
    virtual QString applicationFileAccount() const = 0;
};

// The engine's numbered files and folders (codes 0-117), a numbering of its own: the windowed
// application's catalogue and the operation managers' engine::QVSupportFileManager number the
// same configuration keys differently.
//
// Each code names a configuration key and how its value is filled: with the console user's home
// folder, the current account (the controller's gQuarvelUserName), both, or nothing, and some
// keep a "%@" or "%ld" for the caller. The configuration table is shared with the other
// catalogue, so a value may be written for that catalogue's filling: a home folder fills a
// leading "%@" of the value, or replaces a leading "~" when the value has no place for it, or is
// left out when the value is an absolute path; any other value that begins with "~" takes the
// console user's home folder too (a path relative to the engine's working folder is never an
// answer); a code that takes no home folder still puts it
// into a leading "%@" when the value holds one placeholder more than the code fills; any
// placeholder beyond what the code fills stays for the caller. Nothing is cached: each call asks
// for the console user and reads the account name anew.
//
// Where the code needs the console user's home folder or the account and none is known, the
// answer is the empty text, never a path in the wrong place.

// The path of a code; null for a code without an entry (58, and outside 0-117).
QString pathForApplicationFile(const ApplicationFileUsers &controller, int code);
// Code 1 only: "ApplicationUserDefault" in the home folder of the given user; null otherwise.
QString pathForApplicationFileConsoleUser(const ApplicationFileUsers &controller, int code,
                                          const QString &consoleUser);
// The code whose entry names the configuration key; -1 for a key of no code.
int applicationFileCode(const QString &key);
