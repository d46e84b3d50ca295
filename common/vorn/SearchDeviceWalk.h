#pragma once

#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>

// The search's fallback when a device's listing database cannot be read: walks the device's
// folder tree and hands the files found over in batches of `kBatch` records ({"FileName"}), the
// last batch with whatever is left. Each file's name is its path below the walk's folder without
// the second element (the folder of the backup's version data): "/<top>/<rest>".
class SearchDeviceWalk {
public:
    static constexpr int kBatch = 20;

    // `deliver` gets each full batch; when `stillWanted` says no at a full batch the walk stops
    // and `stopped` is called once. The waiting records are delivered at the end in any case.
    struct Sink {
        std::function<void(const QVariantList &)> deliver;
        std::function<bool()> stillWanted;
        std::function<void()> stopped;
    };

    // Walks the folder, without following links; false (and nothing delivered) when it cannot be read.
    // Names are taken below `namesBelow` (the folder itself when empty).
    static bool walk(const QString &folder, const Sink &sink, QString *error = nullptr,
                     const QString &namesBelow = QString());
    // The record name of a path relative to the walk's folder.
    static QString recordName(const QString &relativePath);
};
