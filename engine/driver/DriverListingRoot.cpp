#include "engine/driver/DriverListingRoot.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileComputerState.h"
#include "common/account/ZPUtility.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"

#include <QUrlQuery>

namespace {

// A reply this short holds no entry ("\n", "Invalid path.", "Invalid account.").
constexpr qsizetype kShortestListing = 21;

} // namespace

DriverListingRoot::DriverListingRoot(DriverState &state, const DriverPaths &paths, Fetch fetch)
    : mState(state), mPaths(paths), mFetch(std::move(fetch))
{
}

QUrl DriverListingRoot::listingAddress(const QString &folder) const
{
    QString server, user, password;
    {
        std::lock_guard lock(mState.lock());
        server = mState.gQuotaServerName;
        user = mState.guserName;
        password = mState.gPasswordString;
    }
    QString path = folder;
    path.replace(QLatin1Char('+'), QStringLiteral("plus_encode_mac"));
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(server);
    url.setPath(QStringLiteral("/cgi-bin/list_files_mac_new.cgi"));
    // Each value is escaped whole, so none can add parameters of its own.
    QUrlQuery query;
    for (const auto &[key, value] : {std::pair{QStringLiteral("user"), user},
                                     std::pair{QStringLiteral("passwd"), password},
                                     std::pair{QStringLiteral("path"), path}})
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

void DriverListingRoot::parseURL(const QString &folder)
{
    if (!mFetch)
        return;
    const std::optional<QByteArray> reply = mFetch(listingAddress(folder));
    if (!reply || folder != QLatin1String("/"))
        return;
    QString account;
    {
        std::lock_guard lock(mState.lock());
        if (mState.gCurrentSchedule)
            account = mState.gCurrentSchedule->quarvelUserName();
    }
    remoteListingRoot(*reply, account, ZPUtility::currentMachineName());
}

void DriverListingRoot::remoteListingRoot(const QByteArray &reply, const QString &account, const QString &machineName)
{
    const QString text = QString::fromUtf8(reply);
    const QVariantList entries =
        text.size() < kShortestListing ? QVariantList() : ZPUtility::collectServerFilesForUser(text, account);
    bool ownFolder = entries.isEmpty();
    for (const QVariant &entry : entries) {
        if (entry.toMap().value(QStringLiteral("filePath")).toString().endsWith(QLatin1String("_MAC")))
            ownFolder = true;
    }

    QString profile;
    {
        std::lock_guard lock(mState.lock());
        profile = mState.gCurrentSchedule ? mState.gCurrentSchedule->profileName() : mState.currentDaemonOperationProfile;
    }
    const QString destination = ownFolder ? ZPUtility::getRemoteFolderName(machineName) : QStringLiteral("/");
    const bool stored = ProfileComputerState::updateEntry(
        profile, account,
        [&](QVariantMap &entry) {
            if (ownFolder) {
                entry.insert(MultipleComputerState::kEnabled, QStringLiteral("1"));
                entry.insert(MultipleComputerState::kFolderName, destination);
            } else {
                // The account root already holds data outside per-computer folders.
                entry.insert(MultipleComputerState::kEnabled, QStringLiteral("2"));
            }
            return true;
        },
        mPaths.pathForKey(MultipleComputerState::kMachineWideKey));
    if (!stored)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Multiple-computer state of %1 not written").arg(account), true);
    std::lock_guard lock(mState.lock());
    mState.mDestinationPath = destination;
}
