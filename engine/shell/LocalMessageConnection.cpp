#include "shell/LocalMessageConnection.h"

#include "shell/TcpPeerCredentials.h"

LocalMessageConnection::LocalMessageConnection(QTcpSocket *socket, std::optional<uid_t> peerUid)
    : TcpMessageSocket(socket), mPeerUid(peerUid),
      mPeerUserName(peerUid ? TcpPeerCredentials::userNameForUid(*peerUid) : QString())
{
}

bool LocalMessageConnection::mayActForProfile(const QString &profile) const
{
    if (!mPeerUid)
        return false;
    if (*mPeerUid == 0)
        return true;
    if (profile.isEmpty())
        return false;
    if (!mPeerUserName.isEmpty() && profile == mPeerUserName)
        return true;
    const auto owner = TcpPeerCredentials::uidForUserName(profile);
    return owner && *owner == *mPeerUid;
}
