#pragma once

#include "common/platform/MessagePortServer.h"
#include "common/platform/MessageSendingModule.h"

#include <QLocalServer>

#include <optional>

class MessagePortServerTestAccess {
public:
    static bool isListening(const MessagePortServer &server)
    {
        return server.mServer && server.mServer->isListening();
    }
};

// The other end of a module's pair, a send that waits for its outcome, and whether the module's
// own name is registered and served.
class MessageSendingModuleTestAccess {
public:
    // The sync helper's pair: the monitor's names reversed.
    static MessageSendingModule::PortNames syncHelperPortNames(const QString &machineId,
                                                               const QString &userName)
    {
        const MessageSendingModule::PortNames monitor =
            MessageSendingModule::monitorPortNames(machineId, userName);
        return {monitor.remote, monitor.local};
    }
    // The send on the module's sender thread, after earlier sends, waiting for the outcome.
    static Result<bool> sendIPCMessageAndWait(MessageSendingModule &module, const QVariant &payload, int type)
    {
        Result<QByteArray> frame = module.frameFor(payload, type);
        if (!frame)
            return Result<bool>::failure(frame.error());
        const QString path = module.socketPathFor(module.getRemoteHost());
        if (path.isEmpty())
            return Result<bool>::failure(QStringLiteral("no peer name to send to"));
        std::optional<Result<bool>> sent;
        module.mSendQueue.sync([&] { sent = module.mClient.send(path, frame.value()); });
        return *sent;
    }
    static bool isRegistered(MessageSendingModule &module)
    {
        bool listening = false;
        module.runOnReceiveThread(
            [&] { listening = module.mServer && MessagePortServerTestAccess::isListening(*module.mServer); });
        return listening;
    }
};
