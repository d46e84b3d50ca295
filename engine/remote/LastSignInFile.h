#pragma once

#include <QString>
#include <QVariantMap>

// The profile's last sign-in file (account, scrambled password, console server, parent), read as
// the profile's own file; empty when it is missing or refused.
class LastSignInFile {
public:
    LastSignInFile() = delete;
    static QVariantMap read(const QString &profile);
};
