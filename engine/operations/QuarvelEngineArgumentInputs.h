#pragma once

#include "common/account/AccountType.h"

#include <QString>

#include <functional>

class QuarvelEngineSecretFiles;
class QuarvelOperationDataModel;
class QuarvelUserData;

// What the engine argument tables of backups and restores are built from.
struct QuarvelEngineArgumentInputs {
    const QuarvelUserData *user = nullptr;
    const QuarvelOperationDataModel *data = nullptr;
    // The operation folder, ending in "/".
    QString operationFolder;
    QString throttleFile;
    // "--proxy=" when no proxy is set (ProxyController::proxyArgument).
    QString proxyArgument;
    // The account type of the user registry (asked only by a continuous backup).
    std::function<AccountType(const QString &user)> typeOfUser;
    // Where the encoded password and private key are written for "--password-file=" and
    // "--pvt-key="; without it those arguments are left out.
    QuarvelEngineSecretFiles *secrets = nullptr;
};
