#pragma once

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

// Expands one account folder of a restore set into the entries below it ({"FileName",
// "FileSize", "VersionInfo"}; a name ending in "/" is a folder), as the engine's search of the
// account lists them. The call-backs come on the thread that started the search; exactly one of
// `finished` and `failed` ends each started search unless it is cancelled.
class LegacyRestoreSearch {
public:
    struct Callbacks {
        std::function<void(const QVariantList &entries)> received;
        std::function<void()> finished;
        std::function<void(const QString &error)> failed;
    };
    virtual ~LegacyRestoreSearch() = default;
    virtual void start(const QString &folder, Callbacks callbacks) = 0;
    // No call-back follows.
    virtual void cancel() = 0;
};

using LegacyRestoreSearchFactory = std::function<std::unique_ptr<LegacyRestoreSearch>()>;
