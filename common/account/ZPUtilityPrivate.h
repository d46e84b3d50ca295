#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Helpers shared by the sources of ZPUtility; not for other callers.
namespace zputility {

// The file a configuration value names for a profile: a value with "%@" takes the profile's home
// folder first and then `more`; a value starting with "~" is put in the profile's home folder.
// Normalised.
QString profileFile(const QString &key, const QString &profile, const QVariantList &more = {});

// The configuration value of the key, normalised ("~" is the running user's home).
QString configuredFile(const QString &key);

// The profile's remote-management record file and its records (an array of dictionaries).
QString remoteManageFile(const QString &profile);
QVariantList remoteManageRecords(const QString &profile);
// Whether a record names the account, the profile and the machine (text values, all present).
bool isMachineRecord(const QVariantMap &record, const QString &account, const QString &profile,
                     const QString &machine);

} // namespace zputility
