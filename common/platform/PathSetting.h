#pragma once

#include <QString>

// Paths filled in from the configuration table's settings.
class PathSetting {
public:
    // `path`, filled in from the setting `key` whose configured text is `value`, when it names a
    // place: an empty text and a line in the log when the setting is missing (its key comes back as
    // the value) or a path setting ("/", "~" or a slot first) did not come out absolute ("~"
    // without a home, an empty slot). Either would name a place below whatever the working folder
    // happens to be. A value that is a bare name ("stunnel"), and a path whose first slot is left
    // for the caller, stay as they are.
    static QString placedOrEmpty(const QString &path, const QString &key, const QString &value);
};
