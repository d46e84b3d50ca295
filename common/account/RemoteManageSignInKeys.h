#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The remote-management keys of the account service's user-details reply, each with its name in
// the two sign-in files (the user information keeps the reply's names). The sign-in and the
// engine's daily refresh of the account copy the same keys.
const QList<QPair<QString, QString>> &remoteManageSignInKeys();
