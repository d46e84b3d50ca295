#pragma once

#include <QString>

#include <mutex>

// The connection parameters of one web-console channel: filled by the console session or the
// remote-access controller and copied by the channel when it is made. Every field is a text held
// by value (a copy on assignment); a field an initialiser does not name stays null.
class ChannelParams {
public:
    ChannelParams() = default;
    // Browser, propagation and admin-console channels.
    ChannelParams(const QString &userName, const QString &profileName, const QString &serverIP,
                  const QString &portNo, const QString &machineID, const QString &machineName,
                  const QString &browserID, const QString &serverDomainName);
    // The session web socket.
    static ChannelParams forSessionSocket(const QString &userName, const QString &password,
                                          const QString &profileName, const QString &serverIP,
                                          const QString &portNo, const QString &machineID,
                                          const QString &machineName, const QString &parentName,
                                          const QString &serverDomainName);

    ChannelParams(const ChannelParams &other);
    ChannelParams &operator=(const ChannelParams &other);

#define ZP_CHANNEL_FIELD(name, setter)                                                                       \
    QString name() const                                                                                     \
    {                                                                                                        \
        std::lock_guard lock(mLock);                                                                         \
        return m_##name;                                                                                     \
    }                                                                                                        \
    void setter(const QString &value)                                                                        \
    {                                                                                                        \
        std::lock_guard lock(mLock);                                                                         \
        m_##name = value;                                                                                    \
    }
    ZP_CHANNEL_FIELD(userName, setUserName)
    // The stored (scrambled) form; only the session web socket's record carries it.
    ZP_CHANNEL_FIELD(password, setPassword)
    ZP_CHANNEL_FIELD(profileName, setProfileName)
    ZP_CHANNEL_FIELD(serverIP, setServerIP)
    ZP_CHANNEL_FIELD(portNo, setPortNo)
    ZP_CHANNEL_FIELD(machineID, setMachineID)
    ZP_CHANNEL_FIELD(machineName, setMachineName)
    ZP_CHANNEL_FIELD(browserID, setBrowserID)
    ZP_CHANNEL_FIELD(parentName, setParentName)
    ZP_CHANNEL_FIELD(serverDomainName, setServerDomainName)
#undef ZP_CHANNEL_FIELD

private:
    mutable std::mutex mLock;
    QString m_userName;
    QString m_password;
    QString m_profileName;
    QString m_serverIP;
    QString m_portNo;
    QString m_machineID;
    QString m_machineName;
    QString m_browserID;
    QString m_parentName;
    QString m_serverDomainName;
};

// The parameters of one HTTP call of the console session. A new record holds null texts and
// false flags.
struct ConnectionParams {
    QString IP;
    QString port;
    QString http;
    bool getMethod = false;
    bool TLS = false;
    bool proxy = false;
    QString data;
    QString operation;
};
