#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The exclusion rules of one (user, profile) pair, read from the windowed application's settings
// file. The checks run in a fixed order and the first one that excludes a path decides; nothing
// brings a path back in.
class QuarvelOperationFileExcludeController {
public:
    // Enumeration: the backup-set enumeration's copy of the rules, with its differences (any
    // selected default entry excludes the volumes root itself; profile defaults count only for
    // paths that begin with the key and do not try the partial patterns).
    // LegacyManager: the older job path's transfer manager (no profile defaults and no built-in
    // partial names; hidden files kept unless the switch is on; a name with a carriage return is
    // never kept).
    enum class Flavour { Operation, Enumeration, LegacyManager };

    explicit QuarvelOperationFileExcludeController(Flavour flavour = Flavour::Operation);

    void setUserName(const QString &userName);
    QString userName() const;
    void setProfileName(const QString &profileName);
    QString profileName() const;
    Flavour flavour() const { return mFlavour; }

    // Loads or reloads every table; each is replaced, none merged.
    void initializeExcludeDictionary();

    // What a walk already knows of a path, so the rules need not look it up again.
    struct KnownEntry {
        bool kindKnown = false;    // linkOrSocket below is the entry's own kind (not followed)
        bool linkOrSocket = false;
        // The path is the folder that passed these rules, "/" and the entry's name: what a folder
        // rule takes in below it would have taken that folder in too.
        bool folderPassed = false;
    };

    bool isPathExcluded(const QString &path) const;
    bool shouldConsiderForBackup(const QString &path) const;
    bool shouldConsiderForBackup(const QString &path, const KnownEntry &known) const;
    bool shouldExcludeFile(const QString &path) const;
    bool shouldExcludeUserFile(const QString &path) const;
    bool shouldExcludeHiddenFile(const QString &path) const;
    bool shouldExcludeDefaultFile(const QString &path) const;
    // `folderPassed` as in KnownEntry; `tryPartials` false leaves out the partial patterns, for a
    // caller that has just tried them.
    bool shouldExcludeProfileUserDefaultFile(const QString &path, bool folderPassed = false,
                                             bool tryPartials = true) const;
    bool shouldExcludeSymbolicLink(const QString &path) const;
    bool fileIsInvisible(const QString &path) const;
    static bool isAlias(const QString &path);

    QStringList getBackupSetAfterFiltration(const QStringList &paths) const;
    QStringList getProfileSpecificDefaultExclude() const;

    bool isRootStarInExcludeList() const { return mIsRootStarInExcludeList; }
    bool allExcludeCount() const { return mAllExcludeCount; }
    bool shouldExcludeHiddenFiles() const { return mShouldExcludeHiddenFile; }
    // Any of the default, user or partial tables has an entry (a default entry set to NO counts).
    bool hasAnyRule() const { return !mAllExcludeCount; }
    // Every rule key in force: selected default and user keys and the partial names.
    QStringList ruleKeys() const;
    bool hasPartialRules() const { return !mUserPartialFilenameDict.isEmpty(); }

    // Loading steps, callable alone as well.
    QVariantMap getExcludeUserInfo() const;
    QVariantMap getExcludeInfo() const;
    void EnableExcludeHiddenFiles();
    void patternReformation();
    bool hasRootStarInExcludeList() const;
    void checkForUserProfileDefaultExclude();
    void removeProfileUserDefaultExcludeFromUserExcludeList();

    // The settings file of the profile ("ApplicationUserDefault" filled with its home folder).
    QString settingsFilePath() const;
    // The match pattern of one partial entry.
    static QString matchPatternForPartialEntry(const QString &entry);

private:
    bool excludedByFullTable(const QVariantMap &table, const QString &path, bool tryPartials,
                             bool folderPassed = false) const;
    static std::optional<QList<QByteArray>> literalRunsOf(const QByteArray &pattern);
    bool matchesPartialPattern(const QString &path) const;
    bool excludedByProfileTableForEnumeration(const QString &path) const;
    void createInteractiveBackupFolder() const;
    QString profileHomeFolder() const;

    Flavour mFlavour;
    QString mUserName;
    QString mProfileName;
    QVariantMap mUserInfo; // the user's entry, as read by the current load
    QVariantMap mUserPartialFilenameDict;
    QStringList mUserPartialFilenameDictEscaped;
    QList<QByteArray> mPartialPatternsEncoded; // the same, encoded once for every path they meet
    // Per pattern, when it is plain ASCII without a bracket: its literal runs between stars, in
    // lower case. A path must hold them in order for the pattern to match it.
    QList<std::optional<QList<QByteArray>>> mPartialPatternRuns;
    QVariantMap mUserDict;
    QVariantMap mDefaultDict;
    bool mShouldExcludeHiddenFile = true;
    bool mIsRootStarInExcludeList = false;
    bool mAllExcludeCount = false;
    QVariantMap mprofileUserDefaultDict;
    QString mVolumesRoot; // looked up once per load: every path asks for it
    QString mProfileHome; // likewise; a system-folder default never reaches into it
};
