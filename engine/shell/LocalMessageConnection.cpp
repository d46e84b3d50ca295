#include "engine/shell/LocalMessageConnection.h"

#include "engine/shell/LinkLimits.h"
#include "common/platform/TcpPeerCredentials.h"

LocalMessageConnection::LocalMessageConnection(QTcpSocket *socket, std::optional<uid_t> peerUid)
    : TcpMessageSocket(socket), mPeerUid(peerUid),
      mPeerUserName(peerUid ? TcpPeerCredentials::userNameForUid(*peerUid) : QString())
{
}

bool LocalMessageConnection::mayActForProfile(const QString &profile) const
{
    if (!mPeerUid)
        return false;
    // Not even root names a profile that no user name can be: it would reach look-ups and paths.
    if (!profile.isEmpty() && !LinkLimits::isProfileName(profile))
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
