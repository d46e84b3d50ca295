#pragma once

#include "common/vorn/VornOperation.h"

#include <QString>

#include <functional>

// Asks the transfer engine once which kind of database the account's server keeps (the
// "--db-type" run). The run is a background one: the main thread keeps its event loop and is told
// of the answer there. Anything but a "SUCCESS" line saying "new db" keeps the old kind.
class QVServerDatabaseType : public VornOperation {
public:
    using Done = std::function<void(bool isNewDatabase)>;

    explicit QVServerDatabaseType(QObject *parent = nullptr);

    // Starts the run; `done` is called once, on the starting thread, also when nothing ran.
    void start(const QString &proxySettingsFile, Done done);

    // The engine's answer read line by line; an error text means the old kind.
    static bool isNewDatabase(const QString &outText, const QString &errorText);

protected:
    void engineRunFinished(const QString &outText, const QString &errorText) override;

private:
    Done mDone;
};
