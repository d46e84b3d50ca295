#pragma once

#include "common/vorn/VornOperation.h"

#include <functional>

// The rename of this computer's device on the storage service (dedup accounts): one background run
// of the transfer engine with "--nick-update", reported on the main thread. The caller keeps the
// field as typed while it runs. The same run registers this computer as a new device under a name
// ("--create-bucket"); `Renamed` then means the service took the name.
class ComputerNameRename : public VornOperation {
public:
    enum class Result { Renamed, NetworkFailure, OtherFailure, NoAnswer };

    explicit ComputerNameRename(QObject *parent = nullptr);

    // Starts the run for the nickname on the device; false (with the reason) when it cannot start.
    bool start(const QString &nickname, const QString &deviceId, QString *error = nullptr);
    // Starts the registration of this computer under the nickname; false (with the reason) when it
    // cannot start.
    bool startRegistration(const QString &nickname, QString *error = nullptr);
    // Starts this computer's adoption of the account's computer `deviceId`, which keeps the
    // nickname; false (with the reason) when it cannot start. `Renamed` then means adopted.
    bool startAdoption(const QString &deviceId, const QString &nickname, QString *error = nullptr);
    // The device the service answered for a registration or an adoption (empty until one did).
    QString answeredDeviceId() const { return mAnsweredDeviceId; }
    void setFinished(std::function<void(Result result, const QString &errorText)> finished)
    {
        mFinished = std::move(finished);
    }
    // The error texts after which the stored name is shown again.
    static bool isNetworkFailure(const QString &errorText);
    // The system text the service keeps with the device.
    static QString systemText();

private:
    bool run(int type, const QVariantMap &details, QString *error);
    void engineRunFinished(const QString &outText, const QString &errorText) override;

    std::function<void(Result, const QString &)> mFinished;
    QString mAnsweredDeviceId;
};
