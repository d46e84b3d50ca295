#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Questions about a signed-in account that the engine answers from files the windowed application
// leaves behind.
namespace ControllerAccountFlags {

// The "MagicFile" marker of the profile: uploads of session logs wait while it exists.
bool isMagicFileExists(const QString &profile);
// Whether the server stored under the account's name in the profile's last sign-in details begins
// with "www." (the older kind of server, whose scripts have no "_long" form).
bool isW2Account(const QString &account, const QString &profile);

// The plan of the signed-in account as the engine keeps it: a business account, or one known to be
// personal. The personal flag stays once set, as the engine's older checks expect.
struct PlanFlags {
    bool business = false;
    bool personal = false;
    // From the account's plan and account-type files ("Business" or account type "true": business).
    void isBusinessUser(const QString &account);
    // From a plan text.
    void setIsBusinessUser(const QString &plan);
};

// The transfer engine's two bandwidth-file arguments of a profile's account: "--bw-file=" with each
// of its throttle files (`ProfileThrottleFiles`); empty for a profile with no home.
std::pair<QString, QString> bandwidthFileArguments(const QString &profile, const QString &account);

// The older quota checks' rules, apart from their requests.
namespace Quota {
// The total-quota check goes on only while the free quota (total less used, a negative used value
// counting as 0), rounded to whole mebibytes, is at most 10.
bool totalCheckNeeded(double totalMiB, double usedMiB);
// A recalculation reply "<first>:<second>" (up to the first blank and tab), without "HTML": its two
// numbers; nothing for another reply.
std::optional<std::pair<double, double>> recalculationFields(const QString &reply);
// A reply of the sister service's account script: fields split at ":", the first "zephane"; the
// account, password and quota (fields two to four) and the plan (field five, may be empty).
std::optional<QStringList> sisterAccountFields(const QString &reply);
} // namespace Quota

} // namespace ControllerAccountFlags
