#include "common/utility/ChannelParams.h"

ChannelParams::ChannelParams(const QString &userName, const QString &profileName, const QString &serverIP,
                             const QString &portNo, const QString &machineID, const QString &machineName,
                             const QString &browserID, const QString &serverDomainName)
    : m_userName(userName), m_profileName(profileName), m_serverIP(serverIP), m_portNo(portNo),
      m_machineID(machineID), m_machineName(machineName), m_browserID(browserID),
      m_serverDomainName(serverDomainName)
{
}

ChannelParams ChannelParams::forSessionSocket(const QString &userName, const QString &password,
                                              const QString &profileName, const QString &serverIP,
                                              const QString &portNo, const QString &machineID,
                                              const QString &machineName, const QString &parentName,
                                              const QString &serverDomainName)
{
    ChannelParams params;
    params.m_userName = userName;
    params.m_password = password;
    params.m_profileName = profileName;
    params.m_serverIP = serverIP;
    params.m_portNo = portNo;
    params.m_machineID = machineID;
    params.m_machineName = machineName;
    params.m_parentName = parentName;
    params.m_serverDomainName = serverDomainName;
    return params;
}

ChannelParams::ChannelParams(const ChannelParams &other)
{
    *this = other;
}

ChannelParams &ChannelParams::operator=(const ChannelParams &other)
{
    if (this == &other)
        return *this;
    std::scoped_lock lock(mLock, other.mLock);
    m_userName = other.m_userName;
    m_password = other.m_password;
    m_profileName = other.m_profileName;
    m_serverIP = other.m_serverIP;
    m_portNo = other.m_portNo;
    m_machineID = other.m_machineID;
    m_machineName = other.m_machineName;
    m_browserID = other.m_browserID;
    m_parentName = other.m_parentName;
    m_serverDomainName = other.m_serverDomainName;
    return *this;
}
