#pragma once

#include "engine/remote/PollingChannel.h"

#include <QString>

// The one-shot pulls of propagated data for one profile: an account's data on the polling
// server's "<account>_prop_serv" channel, a parent's policies for a sub-account on
// "<parent>_master_prop_serv_grp", and in the web-socket flow the store's table "all" over the
// store socket. What arrives is applied by the settings store's appliers.
class PropagatedDataPull {
public:
    PropagatedDataPull() = delete;

    static void pullPropagationDataForUser(const QString &account, const QString &server,
                                           const QString &token, const QString &profile,
                                           const PollingChannel::Poster &poster);
    static void forParent(const QString &account, const QString &server, const QString &token, const QString &profile,
                          const QString &port, const QString &parent, const PollingChannel::Poster &poster);
    // `parent` is the business name, or the account itself when it has none.
    static void fromStore(const QString &account, const QString &parent, const QString &server, const QString &token,
                          const QString &profile, bool isSubAccount);
};
