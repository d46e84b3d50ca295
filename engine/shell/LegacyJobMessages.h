#pragma once

#include <QVariantMap>

// "BackupRestore": the older per-job path.
class LegacyJobMessages {
public:
    virtual ~LegacyJobMessages() = default;
    virtual void checkForBackup(const QVariantMap &data) = 0;
};
