#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"
#include "app/restore/FileSystemNode.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A web link to stored items: the service's token form for the chosen files and folders, then the
// token's page in the user's browser. One request at a time; a new one replaces the pending one,
// and a refused or failed request is dropped without a word.
class SearchShareRequest : private ScriptURLConnectionDelegate {
public:
    SearchShareRequest();
    ~SearchShareRequest() override;

    // Where the token's page goes (the desktop's browser by default).
    void setOpener(std::function<void(const QString &url)> open) { mOpen = std::move(open); }

    // The form: "uid", "pwd", on a dedup server "device_id" (the device's nickname, "_", and its id
    // without its four leading and four trailing characters), "op_type=share", then a
    // "filePaths"/"folderPaths" field per item, every value escaped.
    static QString shareForm(const QList<FileSystemNode> &items, bool dedup, const QString &nickName,
                             const QString &deviceId);
    // The token of a "SUCCESS:<token>" reply (new lines removed); empty for any other reply.
    static QString tokenOfReply(const QByteArray &reply);

    void start(const QString &form);

private:
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;

    std::function<void(const QString &)> mOpen;
    std::unique_ptr<ScriptURLConnection> getAccessTokenConnection;
};
