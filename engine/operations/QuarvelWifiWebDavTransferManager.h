#pragma once

#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"

#include <QString>

#include "engine/foundation/FactoryHook.h"

#include <functional>
#include <memory>

// The small-file transfer of a backup to the maker's Wi-Fi storage device: the engine runs of the
// small-file lists hand it their files, which it puts on the device over WebDAV. Made through the
// factory its part of the engine sets; without one a Wi-Fi device backup moves every file through
// the engine.
class QuarvelWifiWebDavTransferManager : public QuarvelEngineOperationManagerProtocol {
public:
    // What the transfer tells its backup manager.
    class MainManager {
    public:
        virtual ~MainManager() = default;
        // Every file handed over has been transferred or has failed, or the transfer was stopped.
        virtual void webDavTransferCompleted() = 0;
        // The account's user folder (path 58), below which the temporary folder lies.
        virtual QString transferUserFolder() = 0;
        // The destination the engine is given; its last component names the temporary folder.
        virtual QString transferDestination() const = 0;
        virtual QString transferUserName() const = 0;
        // The profile whose files these are: the prepared files are read with its user's rights.
        virtual QString transferProfile() const = 0;
        // Where the files that reached the device, the engines' errors and the ends of their
        // runs are booked.
        virtual QuarvelEngineOperationManagerProtocol *transferResultReceiver() = 0;
    };
    using Factory = FactoryHook<QuarvelWifiWebDavTransferManager>::Factory;

    static void setFactory(Factory factory) { hook().set(std::move(factory)); }
    static std::shared_ptr<QuarvelWifiWebDavTransferManager> create() { return hook().make(); }

    virtual void setMainManager(MainManager *manager) = 0;
    // Makes its temporary folder and its queue.
    virtual void initialize() = 0;
    // Stops and reports completion.
    virtual void stopTransferOperation() = 0;
    // Every considered file is completed or failed.
    virtual bool didCompleteTransfer() const = 0;
    virtual bool shouldStopTransfer() const = 0;
    // The temporary destination of the files on their way to the device.
    virtual QString tempDestination() const = 0;

private:
    static FactoryHook<QuarvelWifiWebDavTransferManager> &hook()
    {
        static FactoryHook<QuarvelWifiWebDavTransferManager> instance;
        return instance;
    }
};
