#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class ConsoleCommandTarget;

// The console's machine control for one session: switching remote management off, blocking the
// computer (the account is signed out of it and not signed in again by itself), and a software
// update ordered for chosen computers. Messages go to the profile's applications through the
// engine (`RemoteEngineServices`); the engine starts no program for the user.
class ConsoleMachineControl {
public:
    struct StartStop {
        bool block = false;
        bool disable = false;
        bool install = false;
    };

    explicit ConsoleMachineControl(ConsoleCommandTarget &session) : mSession(session) {}

    // The request of a start/stop content: the dictionary itself (web socket) or the attributes of
    // the first element of an XML text (polling). "block"/"blc" and "disable"/"dk" count when
    // they read "1" as text; "cmd" "install" or a key "install" asks for the update too.
    static StartStop readStartStop(const QVariant &content);
    // The "startstop" channel: a software-update request ("typeofinstall" "SoftwareUpdate") goes to
    // `processMachineInfoForInstall`, anything else is a start/stop request.
    void startStopChannel(const QVariant &content);
    void startStopParseData(const QVariant &content);
    // The software update, when "value" is 1 and "machines" names this computer ("<mid>_<name>").
    // True when the install was started.
    bool processMachineInfoForInstall(const QVariantMap &request);
    // The profile's last sign-in file keeps its details but no longer signs in by itself.
    static void blockProfile(const QString &profile);
    // The software-update request the "startstop" channel's array content holds: a copy of the
    // first element's "install" with "typeofinstall" "SoftwareUpdate"; empty when it names no computer.
    static QVariantMap softwareUpdateRequest(const QVariant &content);

private:
    void executeInstallOperation();

    ConsoleCommandTarget &mSession;
};
