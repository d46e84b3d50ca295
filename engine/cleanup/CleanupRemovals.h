#pragma once

#include <QString>
#include <QStringList>

// Files deleted from the account leave the cleanup table of (account, profile) and, at the same
// time, the account database's mirror (a production account's only once it was downloaded);
// production accounts (type 0) match folders by the computer's name.
namespace CleanupRemovals {

void removeDeletedFiles(const QString &user, const QString &profile, const QStringList &paths,
                        bool production, const QString &mpcName);

} // namespace CleanupRemovals
