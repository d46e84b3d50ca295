#pragma once

#include "common/vorn/VornOperation.h"

#include <QString>
#include <QVariantList>

#include <functional>

// Asks the transfer engine once for the account's computers (the "--list-device" run) in the
// background; the answer reaches the starting thread as [device identifier, nickname] pairs, the
// form the restore view's device list takes. A failed run answers an empty list and its error.
class QVAccountDevices : public VornOperation {
public:
    using Done = std::function<void(const QVariantList &devices, const QString &error)>;

    explicit QVAccountDevices(QObject *parent = nullptr);

    // Starts the run; `done` is called once, also when nothing ran.
    void start(const QString &proxySettingsFile, Done done);

    // The engine's lines read one device each; lines without a device identifier are skipped.
    static QVariantList devicesOf(const QString &outText, const QString &errorText);

protected:
    void engineRunFinished(const QString &outText, const QString &errorText) override;

private:
    Done mDone;
};
