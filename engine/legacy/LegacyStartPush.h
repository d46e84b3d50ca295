#pragma once

#include "engine/operations/QuarvelOperationLogsController.h"

#include <QDateTime>
#include <QString>

#include <optional>

class ConnectedChannels;

// The web console hears that a backup of the older path started: the item
// "<item inprogress="1" status="0" time="…"/>" on the profile's "_bkpstatus" channel, posted over
// verified HTTPS to the console server of the profile's session. The reply is not examined.
namespace LegacyStartPush {

// None when the profile has no session, or its session no server time or address.
std::optional<QuarvelOperationLogsController::DashboardPost> request(const ConnectedChannels *channel,
                                                                     const QString &account, const QString &profile,
                                                                     const QDateTime &now);
// Sends the push of the profile's session (from the user registry), if it has one.
void send(const QString &account, const QString &profile);

// The end of the same in-progress state: "<item inprogress="0" status="<code>" time="…"/>" with the
// job's status code (0 success, 1 failure, 2 cancelled), same channel, same transport.
std::optional<QuarvelOperationLogsController::DashboardPost> stopRequest(const ConnectedChannels *channel,
                                                                         const QString &account,
                                                                         const QString &profile, int status,
                                                                         const QDateTime &now);
void sendStop(const QString &account, const QString &profile, int status);

// A backup that filled its account tells the console at once, before its final status: a failure
// item with the local time, sent even when the session has no server time yet.
std::optional<QuarvelOperationLogsController::DashboardPost> overQuotaRequest(const ConnectedChannels *channel,
                                                                              const QString &account,
                                                                              const QString &profile,
                                                                              const QDateTime &now);
void sendOverQuota(const QString &account, const QString &profile);

// The final status of a job of the per-job path: the same item with the session's own server
// time. An answer that is an error or empty leaves the item in the account's "LastBackupStatus"
// file for the console session to post again; a delivered one removes that file.
std::optional<QuarvelOperationLogsController::DashboardPost> finalRequest(const ConnectedChannels *channel,
                                                                          const QString &account,
                                                                          const QString &profile, int status);
void sendFinal(const QString &account, const QString &profile, int status);
// The item a push carries.
QString content(const QuarvelOperationLogsController::DashboardPost &post);

} // namespace LegacyStartPush
