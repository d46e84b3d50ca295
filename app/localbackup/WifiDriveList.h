#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The Wi-Fi drive list (catalogue number 9, "WifrOdovuPath"): the volumes mounted from the current Wi-Fi
// network's device, first mounted first, and the network they belong to.
class WifiDriveList {
public:
    struct List {
        QString wifiName;
        QStringList volumes;
    };

    explicit WifiDriveList(QString path) : mPath(std::move(path)) {}

    // Nothing when the file is missing or unreadable; an older single-string list is one volume.
    std::optional<List> read() const;
    // Records a mounted volume for the network: appended on the same network (once), the whole
    // list replaced on another network or without a file.
    bool record(const QString &volume, const QString &network) const;

private:
    QString mPath;
};
