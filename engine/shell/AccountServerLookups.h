#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The older job path's view of where an account lives: the host of its storage server, the host
// of its web (quota) server and the rsync-type engine's target built from them.
struct AccountServerState {
    QString serverName;
    std::optional<QString> quotaServerName;
    QString userAtServer;
    bool useSSL = false;     // the rsync-type engine goes through the local SSL tunnel
    bool localServer = false;
    bool isVornUser = false; // the current account is a storage-service account
    int getLocationAllCallCount = 0;

    // "<user>@<localhost or storage server>::zephane", kept as it was while no server is known.
    void rebuildUserAtServer(const QString &user);
};

// The account-details call of the older job path and the small lookups around it. The call posts
// the account's name and password to the account server's user-details script and takes the
// account's status and server names from the first attributed element of the reply.
class AccountServerLookups {
public:
    // The sister service's host pairs (web site, account server), numbered 1 to 5, and its WebDAV
    // host, which is never a quota server of its own: settings ("OlderWebSiteHost<n>",
    // "OlderAccountServerHost<n>", "OlderWebDavHost").
    struct HostPair {
        QString webSite;
        QString accountServer;
    };
    static constexpr int kHostPairCount = 5;
    static HostPair hostPair(int number);
    static QString webDavHost();

    // `account` is the current account (whose login details hold its password when the account
    // is not a storage-service one); `profile` the profile whose home holds those details.
    AccountServerLookups(AccountServerState &state, const QString &account, const QString &profile)
        : mState(state), mAccount(account), mProfile(profile)
    {
    }

    bool getZephaneDetailsForUser(const QString &user, const QString &password);
    // The reply's fields applied: the status stored, the cancelled marker removed, the servers
    // taken. True when the account is usable.
    bool applyAccountDetails(const QString &user, const QVariantMap &reply);
    void updateUserInfoWthAccountStatus(const QString &status);

    void getServername(const QString &webSite);
    static std::optional<QString> getServername1(const QString &accountServer);
    static QString withoutWebDavHost(const QString &quotaServer);
    bool isDefaultKeySetForUser(const QString &user) const;

    // Sister-service accounts: the location script ("OlderLocationLookupURL") names the storage
    // and quota servers. A reply whose first word is no host of the sister service's domain
    // ("OlderSisterDomain"), or that has fewer than five words, changes nothing.
    void getLocationAll(const QString &user);
    void applyLocationReply(const QString &user, const QString &reply);
    // Storage-service accounts: the server-lookup script ("ServerLookupURL"). True when a storage
    // server is known afterwards; in local-server mode at once, without asking.
    bool fetchServerIP(const QString &user, const QString &password);
    bool applyServerLookupReply(const QString &user, const QByteArray &reply);

    // The form body sent, every value percent-encoded.
    QString detailsBody(const QString &user, const QString &password) const;

    // A path that exists and that this process may read.
    static bool isValidFile(const QString &path);
    // The key file of the older path is never decrypted to disk: a fixed relative name, and
    // nothing to delete.
    static QString fetchDecryptedPvtKeyFilePath() { return QStringLiteral("key"); }
    static void deleteDecryptedPvtKeyFile(const QString &) {}

private:
    AccountServerState &mState;
    QString mAccount;
    QString mProfile;
};
