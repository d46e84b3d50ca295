#pragma once

#include <functional>
#include <memory>

class QuarvelCoreOperationManager;

// How the operation controllers make their managers. The enumeration manager is made here by
// default; the database-driven, rsync-account and restore managers come from their own parts of
// the engine, which set their factories at start-up.
class QuarvelOperationManagerFactory {
public:
    enum class Kind { EnumerateBackup, DBFetchBackup, RsyncBackup, Restore };
    using Factory = std::function<std::shared_ptr<QuarvelCoreOperationManager>()>;

    QuarvelOperationManagerFactory() = delete;

    // A null factory restores the default (none, except for the enumeration manager).
    static void setFactory(Kind kind, Factory factory);
    // Null when no factory makes that kind.
    static std::shared_ptr<QuarvelCoreOperationManager> make(Kind kind);
};
