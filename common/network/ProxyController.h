#pragma once

#include "common/network/ProxyData.h"

#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The proxy the user chose in the settings window, read from the proxy settings file (the
// property list named by "ProxySetting"): for the transfer engine as its "--proxy=" argument, and
// for HTTP requests as the proxy to go through and the credentials to answer it with. The file is
// read afresh on every use; a missing or unreadable file means no proxy.
class ProxyController {
public:
    // The file's keys.
    static inline const QString PROXY_ENABLE = QStringLiteral("ProxyEnable");
    static inline const QString PROXY_ADDRESS = QStringLiteral("ProxyAddress");
    static inline const QString PROXY_PORT = QStringLiteral("ProxyPort");
    static inline const QString PROXY_AUTH_ENABLE = QStringLiteral("ProxyAuthEnable");
    static inline const QString PROXY_USER_NAME = QStringLiteral("ProxyUserName");
    static inline const QString PROXY_PASSWORD = QStringLiteral("ProxyPassword");

    struct Credentials {
        QString userName;
        QString password; // plain
    };

    // Bound to the file, with the record filled from it.
    static ProxyController initWithProxyDetailsFilePath(const QString &path);
    // The record filled from settings the caller read (e.g. a profile's file, read with checks):
    // for "ProxyEnable" 1 or 2 (by hand or the system's, both stored with address and port);
    // empty for none.
    static ProxyController fromSettings(const QVariantMap &settings);

    // The file's dictionary; nothing when it is missing or no dictionary.
    std::optional<QVariantMap> ProxySetting() const;
    const ProxyData &proxyData() const { return mProxyData; }
    void setUserName(const QString &value) { mProxyData.setUserName(value); }
    void setPassword(const QString &value) { mProxyData.setPassword(value); }
    void setIpaddress(const QString &value) { mProxyData.setIpaddress(value); }
    void setPort(const QString &value) { mProxyData.setPort(value); }
    // "--proxy=", "--proxy=user:password@address:port" or "--proxy=:@address:port". It carries the
    // password, so it goes only into the engine's argument list, never into a log.
    QString proxyArgument() const;

    // The file named by "ProxySetting", normalised.
    static QString settingsFilePath();
    // The current settings; empty when the file is missing or unreadable.
    static QVariantMap currentSettings();
    // "ProxyEnable" 1 or 2 (both mean a proxy is set).
    static bool isProxyEnabled(const QVariantMap &settings);
    // A proxy with authentication: enabled and "ProxyAuthEnable" 1.
    static bool isAuthenticationEnabled(const QVariantMap &settings);
    // The credentials the request wrappers are given: present when the settings have a key,
    // a proxy with authentication is set and a password is stored; the password unscrambled.
    static std::optional<Credentials> wrapperCredentials();
    // The proxy user name and unscrambled password as stored, whatever else is set; nothing when
    // either is missing.
    static std::optional<Credentials> storedCredentials();
    // Where a request to `url` goes: through the proxy of the settings file when one is set;
    // otherwise as the system's proxy configuration (the proxy environment variables) says, except
    // that loopback addresses are always reached directly.
    static QNetworkProxy networkProxyForURL(const QUrl &url);

private:
    explicit ProxyController(const QString &path) : mSettingFilePath(path) {}

    QString mSettingFilePath;
    ProxyData mProxyData;
};
