#pragma once

#include <QString>

// One proxy as the settings keep it: user name, password in plain form, address and port.
class ProxyData {
public:
    QString userName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    QString password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    QString ipaddress() const { return mIpaddress; }
    void setIpaddress(const QString &value) { mIpaddress = value; }
    QString port() const { return mPort; }
    void setPort(const QString &value) { mPort = value; }
    void clearProxyData();

private:
    QString mUserName = QStringLiteral("");
    QString mPassword = QStringLiteral("");
    QString mIpaddress = QStringLiteral("");
    QString mPort = QStringLiteral("");
};
