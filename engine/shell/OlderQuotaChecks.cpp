#include "engine/shell/OlderQuotaChecks.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/foundation/ProxySupportURLConnection.h"
#include "common/network/URLError.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kTotal = QStringLiteral("TOTALQUOTASIZE");
const QString kUsed = QStringLiteral("USEDQUOTASIZE");
constexpr double kMiB = 1048576.0;

void daemonTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

QString formBody(const QList<QPair<QString, QString>> &fields)
{
    QStringList pairs;
    for (const auto &[key, value] : fields)
        pairs << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return pairs.join(QLatin1Char('&'));
}

} // namespace

std::optional<QByteArray> OlderQuotaChecks::post(const QString &base, const QString &path,
                                                 const QList<QPair<QString, QString>> &fields, QString *error) const
{
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("no server address");
        return std::nullopt;
    }
    URLRequest request{QUrl(base + path)};
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(formBody(fields).toUtf8());
    request.setTimeoutInterval(900);
    ProxySupportURLConnection connection;
    URLResponse response;
    URLError failure;
    auto reply = connection.sendSynchronousRequest(request, &response, &failure);
    if (!reply) {
        if (error)
            *error = failure.localizedDescription();
        return std::nullopt;
    }
    // A refusal is no answer of the script.
    if (response.statusCode() >= 400) {
        if (error)
            *error = QStringLiteral("HTTP status %1").arg(response.statusCode());
        return std::nullopt;
    }
    return reply;
}

std::optional<QByteArray> OlderQuotaChecks::recalculation(QString *error) const
{
    return post(mSettings.quotaServer, QStringLiteral("/cgi-bin/recalculate_mac.cgi"),
                {{QStringLiteral("USER"), mSettings.account}, {QStringLiteral("PASSWD"), mSettings.password}}, error);
}

std::optional<QByteArray> OlderQuotaChecks::accountLookUp(QString *error) const
{
    return post(mSettings.webHost, QStringLiteral("/cgi-bin/quarvele_get_zephane_and_quarvel_new"),
                {{QStringLiteral("user"), mSettings.account}, {QStringLiteral("pass"), mSettings.password}}, error);
}

OlderQuotaChecks::AccountStatus OlderQuotaChecks::isAccountExpiredForUser() const
{
    if (mSettings.account.isEmpty() || mSettings.password.isEmpty())
        return AccountStatus::Active;
    QString error;
    const auto reply = post(mSettings.accountServer, QStringLiteral("/cgi-bin/get_account_status"),
                            {{QStringLiteral("user"), mSettings.account}, {QStringLiteral("password"), mSettings.password}},
                            &error);
    if (!reply) {
        daemonTrace(QStringLiteral("Account status of %1 not known: %2").arg(mSettings.account, error));
        return AccountStatus::Active;
    }
    const QString text = QString::fromUtf8(*reply);
    if (text.contains(QLatin1String("Expired")))
        return AccountStatus::Expired;
    if (text.contains(QLatin1String("Cancelled")))
        return AccountStatus::Cancelled;
    return AccountStatus::Active;
}

std::optional<QStringList> OlderQuotaChecks::sisterAccount(const QVariantMap &lastSignIn,
                                                          ControllerAccountFlags::PlanFlags &flags)
{
    std::optional<QStringList> answer;
    bool ask = false;
    if (!lastSignIn.isEmpty()) {
        if (lastSignIn.value(QStringLiteral("QuarvelUsername")).toString() == mSettings.account &&
            decryptedString(lastSignIn.value(QStringLiteral("QuarvelPassword")).toString()) == mSettings.password)
            answer = QStringList{lastSignIn.value(QStringLiteral("Username")).toString(),
                                 decryptedString(lastSignIn.value(QStringLiteral("Password")).toString()),
                                 lastSignIn.value(QStringLiteral("QuarvelQuota")).toString()};
        else
            ask = true;
    }
    if (!ask) {
        const QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(mSettings.account);
        const double free = quota.value(kTotal).toDouble() - quota.value(kUsed).toDouble();
        if (!quota.isEmpty() && free > 10)
            return answer.value_or(QStringList());
    }
    daemonTrace(QStringLiteral("2. call: quarvele_get_zephane_and_quarvel_new"));
    QString error;
    const std::optional<QByteArray> reply = accountLookUp(&error);
    if (!reply) {
        ZPBackupProgressLogger::progressLogger()->logDaemonSession(
            QStringLiteral("Login failed. Error: Invalid username or password."), true);
        flags.personal = true;
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*reply).trimmed();
    if (text == QLatin1String("windows_user")) {
        ZPBackupProgressLogger::progressLogger()->logDaemonSession(
            QStringLiteral("Login failed. Error:This is an Quarvel for Windows account. It cannot be used with the "
                           "Quarvel for Mac application, as Windows and Mac accounts are not inter-operable."),
            true);
        return std::nullopt;
    }
    if (const auto fields = ControllerAccountFlags::Quota::sisterAccountFields(text)) {
        flags.setIsBusinessUser(fields->value(3));
        return fields->mid(0, 3);
    }
    if (text.isEmpty())
        return answer;
    flags.personal = true;
    return std::nullopt;
}

void OlderQuotaChecks::checkForTotalQuota(const QVariantMap &lastSignIn, ControllerAccountFlags::PlanFlags &flags)
{
    QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(mSettings.account);
    if (!ControllerAccountFlags::Quota::totalCheckNeeded(quota.value(kTotal).toDouble(), quota.value(kUsed).toDouble()))
        return;
    if (!mSettings.password.isEmpty()) {
        const std::optional<QStringList> sister = sisterAccount(lastSignIn, flags);
        if (sister && sister->size() == 3) {
            quota.insert(kTotal, sister->at(2).toDouble() / kMiB);
            ProfileQuotaFiles::updateQuotaDetails(quota, mSettings.account);
        }
        return;
    }
    // Without a password the server cannot answer for the account: nothing to ask.
    daemonTrace(QStringLiteral("\ncheckForTotalQuota script call\n"));
}

void OlderQuotaChecks::updateQuota()
{
    const QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(mSettings.account);
    if (quota.value(kTotal).toDouble() <= 0)
        recalculateQuota();
}

void OlderQuotaChecks::recalculateQuota()
{
    daemonTrace(QStringLiteral("Start of recalculateQuota In QuarvelforMacController"));
    QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(mSettings.account);
    auto logError = [](const QString &error) {
        daemonTrace(QStringLiteral("Call to recalculate CGI call Failed due to following reason (%1)\n error code:%2\n "
                                   "error Domain:%3")
                        .arg(error)
                        .arg(-1)
                        .arg(QStringLiteral("NSURLErrorDomain")));
    };
    QString error;
    const std::optional<QByteArray> reply = recalculation(&error);
    if (!reply) {
        logError(error);
    } else if (reply->isEmpty()) {
        daemonTrace(QStringLiteral("Call to recalculate CGI call Failed due to quotaString(%1) is invalid reason  ").arg(QString()));
    } else if (const auto fields = ControllerAccountFlags::Quota::recalculationFields(QString::fromUtf8(*reply))) {
        double used = fields->second / 1024.0;
        if (used < 0) {
            daemonTrace(QStringLiteral("Call to recalculate CGI call-- Failed  due invalid Used Quota Value  (%1) -- "
                                       "Quota String (%2) ")
                            .arg(used)
                            .arg(QString::fromUtf8(*reply)));
            used = 0;
        }
        quota.insert(kUsed, used);
        ProfileQuotaFiles::updateQuotaDetails(quota, mSettings.account);
    } else {
        daemonTrace(QStringLiteral("Call to recalculate CGI call Failed either due to values are not proper or  "
                                   "quotaString(%1) is invalid reason  ")
                        .arg(QString::fromUtf8(*reply)));
    }

    daemonTrace(QStringLiteral("1. call: quarvele_get_zephane_and_quarvel_new"));
    error.clear();
    const std::optional<QByteArray> total = accountLookUp(&error);
    if (!total) {
        logError(error);
    } else if (const auto fields = ControllerAccountFlags::Quota::sisterAccountFields(QString::fromUtf8(*total))) {
        daemonTrace(QStringLiteral("In recalculateQuota totalQuotaString is (%1)").arg(fields->at(2)));
        const double mib = fields->at(2).toDouble() / kMiB;
        quota.insert(kTotal, mib);
        ProfileQuotaFiles::updateQuotaDetails(quota, mSettings.account);
        daemonTrace(QStringLiteral("In recalculateQuota -- total Quota Size is %1 MB").arg(mib));
    } else if (!total->isEmpty()) {
        daemonTrace(QStringLiteral("Call to recalculate CGI call  failed. Error: Unable to connect to the Server. "
                                   "Incorrect Username and/or Password."));
    }
    daemonTrace(QStringLiteral("End of recalculateQuota In QuarvelforMacController"));
}
