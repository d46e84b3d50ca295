#pragma once

#include <QString>

#include <sys/types.h>

// The launcher the monitor starts after an attended or remote update: it finds the downloaded setup
// below the application folder ("<folder>/<setup stem>/<setup>" with "<setup>.sig" beside it),
// checks its signature again with the shipped key, and hands it to the desktop's package installer
// ("UpdatePackageOpener", xdg-open) as one argument, with no shell. It never runs the package.
class UpdateLauncher {
public:
    UpdateLauncher() = delete;

    // 0 when a verified setup was handed over; `why` tells what failed otherwise.
    static int run(const QString &applicationFolder, const QString &fullName, uid_t keyOwner = 0,
                   QString *handedOver = nullptr, QString *why = nullptr);
};
