#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The sync account's files in the service, reached through the transfer engine as the helper's
// own client would: the listing of every file, and one file fetched into or sent from the sync
// folder. The password goes to the engine in its environment, never on its command line.
class SyncHelperTransfer {
public:
    struct Account {
        QString engine; // the transfer engine's executable
        QString host;
        int port = 0;
        QString user;
        QString password;
    };
    explicit SyncHelperTransfer(Account account);

    // The service's files as "/folder/name" paths; nullopt with `error` set when the listing failed.
    std::optional<QStringList> listRemote(QString *error) const;
    bool fetch(const QString &path, const QString &folder, QString *error) const;
    bool send(const QString &path, const QString &folder, QString *error) const;

private:
    bool run(const QStringList &arguments, QString *output, QString *error) const;
    QString remote() const;
    QString port() const;

    Account mAccount;
};
