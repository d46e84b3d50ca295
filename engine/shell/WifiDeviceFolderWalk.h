#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FolderEnumerator;

// The walk of a Wi-Fi storage device's folder tree as copied to a local drive: under
// "<drive>/<ApplicationName>Local/WIFI/<account>" each device folder holds its files below
// "6D8E774E749". Results are {"FileName": "/<device folder>/<path below the marker>"}, counted from
// the drive so any depth of mount point gives the same names. Links are never followed, and with a
// run-as user the folders are listed with that user's rights: the drive is a place users write.
class WifiDeviceFolderWalk {
public:
    struct Request {
        QString drive;
        QString account;
        QString searchKey;
        // The whole device: every device folder, files matched against the keys of `searchKey`.
        bool global = false;
        std::optional<ChildUser> runAs;
    };
    struct Plan {
        QStringList roots;
        // Empty: every file.
        QStringList keys;
    };
    // The roots and keys of a request; nullopt when a path key would leave the device's folder.
    static std::optional<Plan> plan(const Request &request);
    // The result name of a found file; empty when its path has not the device-folder form.
    static QString resultName(const QString &drive, const QString &path);

    struct Hooks {
        // At least 20 results, or the last ones at the end.
        std::function<void(const QVariantList &results)> batch;
        // False stops the walk: the search no longer runs.
        std::function<bool()> stillRunning;
        std::function<void()> finished;
        std::function<void()> cancelled;
    };
    // Walks on the caller's thread.
    static void run(const Request &request, const Plan &plan, const Hooks &hooks);

    static constexpr int kBatch = 20;
};
