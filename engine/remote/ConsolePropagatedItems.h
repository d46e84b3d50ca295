#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Propagated item lines (account propagation, or a parent account's with `admin`): each item is
// applied only when its id is newer than the recorded one for its key on that profile, and, for
// account propagation, when no administrator lock forbids it. The first complete pull after a
// sign-in only records the ids.
class ConsolePropagatedItems {
public:
    ConsolePropagatedItems(QString account, bool admin);

    // A complete pull for one profile: settings, schedules and backup sets, each group on its own.
    void applyTotal(const QString &text, const QString &profile) const;
    // Applies the items of one kind to each profile. Every profile keeps its own accepted
    // changes, and a profile with nothing new does not stop the others. The console store is
    // refreshed from the profiles only when one of them applied something.
    void apply(const QString &text, const QStringList &profiles) const;
    // The console store gets the current items of each profile that has a session again.
    static void updatePropagationDataToPersistentforProfiles(const QStringList &profiles);
    // Records the ids of every item of the text without applying anything.
    void recordIds(const QString &text, const QString &profile) const;

private:
    // Whether anything was applied (or a notification choice taken).
    bool applyToProfile(const QString &text, const QString &profile) const;
    void tellApplication(const QVariantMap &data, const QString &profile) const;

    QString mAccount;
    bool mAdmin;
};
