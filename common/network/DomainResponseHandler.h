#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The proxy gate in front of account requests: a configured proxy may be used once a request
// through it has reached the ping host with the service's own root at the end of the chain (the
// pinned check), and stays trusted, by its address and port, in the whitelist file named by
// "WhitelistedProxySetting" until either changes.
class DomainResponseHandler {
public:
    DomainResponseHandler() = delete;

    // Whether account requests may be sent now. Blocks for the pinned check when one is due.
    static bool isValidResponse();
    // The dictionary of the file named by the key's configuration value; nothing when missing.
    static std::optional<QVariantMap> getProxySettings(const QString &key);
    // Writes the dictionary whole, atomically, to the file named by the key's configuration value
    // (owner-only: it holds the scrambled proxy password).
    static bool writeProxySettingsIntoPlistFile(const QString &key, const QVariantMap &settings);
    // Whether the whitelist holds the same "ProxyAddress" and "ProxyPort" (compared as text).
    static bool isProxyWhiteListed(const QVariantMap &current);
    static bool isCertificateMatchingUsingURLSession();

    // Runs the text with "/bin/sh -c" and answers the Base64 body of the first PEM certificate in
    // its output, line feeds removed; empty when there is none. The text goes to the shell as it
    // stands: callers pass fixed commands only, never outside text.
    static QByteArray runCommand(const QString &command);
    // The Base64 body of the first certificate the ping host presents, fetched with the system's
    // "openssl s_client" (run directly with an argument list, not through the shell).
    static QByteArray downloadLocalCertificateData();
    // The Base64 body of the first PEM certificate in the text, line feeds removed.
    static QByteArray firstCertificateBody(const QByteArray &text);
};
