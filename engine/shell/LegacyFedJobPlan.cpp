#include "shell/LegacyFedJobPlan.h"

#include "account/DedupStatusFile.h"
#include "foundation/ProfileFiles.h"
#include "foundation/UserDS.h"
#include "platform/StandardPath.h"
#include "runner/QuarvelEngineRunnerServices.h"
#include "runner/QuarvelUserData.h"

namespace {

LegacyDatabaseSource::Account walkerOf(const LegacyJobStart &start, const QuarvelUserData &account)
{
    LegacyDatabaseSource::Account walker;
    walker.user = account.userName();
    walker.profile = start.profile;
    walker.port = UserDS::userDsObject()->getVornSrvPort(start.profile);
    walker.encodedPassword = account.encodedPwd();
    walker.encodedPrivateKey = account.encodedPrivKey();
    walker.userAtServer = QStringLiteral("%1@%2::home/").arg(account.userName().toLower(), account.vornServerIP());
    return walker;
}

} // namespace

QString LegacyFedJobPlan::prepare(LegacyTransferJob::Plan &plan, const LegacyJobStart &start,
                                  const QuarvelUserData &account, std::function<bool(const QString &folder)> mayList)
{
    // Dedup accounts walk their sets until their own flows (the sync check, then the checksum
    // and link flow or the feed of the rows still to back up) run here.
    if (start.dedupAccount)
        return {};
    const QString statusFile = StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("UserStatusForDedup"), start.profile, {start.user}));
    if (!DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(statusFile, start.profile)))
        return {};
    QString error;
    LegacyDatabaseSource::Account walker = walkerOf(start, account);
    walker.mayList = std::move(mayList);
    plan.fed = LegacyDatabaseSource::storage(walker, &error);
    return plan.fed ? QString() : error;
}
