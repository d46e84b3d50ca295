#pragma once

#include "engine/shell/ControllerAccountFlags.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The engine controller's older quota checks of one account: they ask the account's quota server
// and the product's web host for the total and used quota and keep them in the account's quota
// file. Credentials always travel in a form body, never in an address.
class OlderQuotaChecks {
public:
    struct Settings {
        QString account;
        QString password;
        // Base addresses, "https://host[:port]".
        QString quotaServer;
        QString webHost;
        // The sister service's account server, asked for the account's status.
        QString accountServer;
    };

    enum class AccountStatus { Active = 0, Expired = 1, Cancelled = 2 };

    explicit OlderQuotaChecks(Settings settings) : mSettings(std::move(settings)) {}

    // The sister-service account name, password and quota (bytes) of the account; the plan of the
    // reply goes to `flags`. `lastSignIn` is the profile's last sign-in details: when they hold
    // this account and password and the stored quota leaves more than 10 MiB, no request is sent.
    std::optional<QStringList> sisterAccount(const QVariantMap &lastSignIn, ControllerAccountFlags::PlanFlags &flags);
    // With 10 MiB free or less, a fresh total from the servers.
    void checkForTotalQuota(const QVariantMap &lastSignIn, ControllerAccountFlags::PlanFlags &flags);
    // The account's state on the sister service's account server ("/cgi-bin/get_account_status");
    // Active when the account or its password is missing or the server gives no answer.
    AccountStatus isAccountExpiredForUser() const;
    // Without a stored total, a recalculation.
    void updateQuota();
    // Asks the quota server for the used quota and the web host for the total.
    void recalculateQuota();
    void checkAndUpdateTotalQuota(const QVariantMap &lastSignIn, ControllerAccountFlags::PlanFlags &flags)
    {
        checkForTotalQuota(lastSignIn, flags);
        updateQuota();
    }

private:
    std::optional<QByteArray> post(const QString &base, const QString &path, const QList<QPair<QString, QString>> &fields,
                                   QString *error) const;
    std::optional<QByteArray> recalculation(QString *error) const;
    std::optional<QByteArray> accountLookUp(QString *error) const;

    Settings mSettings;
};
