#include "common/account/RemoteManageSignInKeys.h"

const QList<QPair<QString, QString>> &remoteManageSignInKeys()
{
    static const QList<QPair<QString, QString>> keys{
        {QStringLiteral("remote_manage_websock_server"), QStringLiteral("remote_manage_websock_server")},
        {QStringLiteral("remote_manage_server_https"), QStringLiteral("remote_manage_server_https")},
        {QStringLiteral("parent_remote_manage_server_https"),
         QStringLiteral("parent_remote_manage_server_https")},
        {QStringLiteral("remote_manage_server"), QStringLiteral("remotemanageServer")},
        {QStringLiteral("parent_remote_manage_server"), QStringLiteral("ParentRemoteManageServer")},
    };
    return keys;
}
