#pragma once

#include <QString>

// Mounts the share of a Wi-Fi storage device. The application uses GioShareMounter; tests put in
// one that adds a line to their mount table.
class WifiShareMounter {
public:
    virtual ~WifiShareMounter() = default;
    // The device's address ("host" of its description, or the gateway when empty). True when the
    // share is mounted.
    virtual bool mountDevice(const QString &host) = 0;
};

// `gio mount smb://<host>/share`, run as the signed-in user with an argument list, never a shell.
class GioShareMounter : public WifiShareMounter {
public:
    explicit GioShareMounter(QString share = QStringLiteral("share")) : mShare(std::move(share)) {}
    bool mountDevice(const QString &host) override;

private:
    QString mShare;
};
