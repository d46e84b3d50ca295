#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A console message that carries "grp" or "cname" is propagated policy: it reaches this session's
// account when "cname" names it, "grp" holds "all" or one of the account's groups, or (for lock
// items) an empty group name. Backup-set items are merged into the profile's set (a change set)
// and dispatched as the complete set. It is filtered key by key: a value applies only when its time stamp
// is newer than the last one applied (the web socket's time-stamp store) and, unless it comes from
// the administrator, no lock forbids it. What is left is returned for the ordinary dispatch; lock
// items and policy tables are applied here.
class ConsolePropagatedMessage {
public:
    ConsolePropagatedMessage(QString profile, QString account, QStringList groups = {});

    static bool isPropagated(const QVariantMap &message);
    bool isMeantForAccount(const QVariantMap &message) const;
    // The message to dispatch, or nothing.
    std::optional<QVariantMap> parse(const QVariantMap &message) const;

    // The console's partial exclusions merged with the account's current ones: the console's lines
    // first, then the current lines whose names the console did not send.
    QString mergePartialExclusions(const QString &consoleText) const;
    // The console's full-exclusion lines merged with the account's current ones: current lines the
    // console did not name, then the console's lines less the default exclusions, folder lines
    // without their "/". No repeats; order not kept.
    QStringList mergeFullExcludePaths(const QStringList &consoleLines) const;
    // The account's current exclusion lines ("<name><flag>"); nothing without an entry.
    std::optional<QStringList> currentPartialExcludePaths() const;
    std::optional<QStringList> currentFullExcludePaths() const;
    // One of the exclusions every account has (the profile's own cache and log folders).
    bool isDefaultExclusion(const QString &path) const;
    // Stores the lock string and tells the windowed application once per lock that changed.
    void applyLock(const QString &lockString) const;

private:
    QString mProfile, mAccount;
    QStringList mGroups;
};
