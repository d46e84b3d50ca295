#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/RegularFile.h"

#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/ZPUtility.h"
#include "common/categories/Extention.h"
#include "common/categories/ZephaneExtension.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDefaultExclusion = QStringLiteral("Default Exclusion");
const QString kUserExclusion = QStringLiteral("User specified Exclusion");
const QString kProfileDefaultExclusion = QStringLiteral("User Profile Default Exclusion");
const QString kPartialExclusion = QStringLiteral("Partial File Exclusion");
const QString kHiddenSwitch = QStringLiteral("enableExcludeHiddenFilesKey");
const QString kTimeMachineFolder = QStringLiteral("Backups.backupdb");
const QChar kCarriageReturn(13);

// Larger than any exclusion settings the windowed application writes.
constexpr qint64 kMaxSettingsBytes = 16 * 1024 * 1024;

// The folder that stands for the number 0 / 43 of the engine's numbered files.
constexpr int kApplicationUserDefault = EngineCatalogueFile::ApplicationUserDefault;
constexpr int kInteractiveBackupFolderPath = EngineCatalogueFile::InteractiveBackupFolderPath;

void logTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

bool isSelected(const QVariantMap &table, const QString &key)
{
    const auto it = table.constFind(key);
    return it != table.constEnd() && it.value().toBool();
}

QString withoutLastComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

bool isExistingFolder(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The settings belong to the profile's user: read without following a link at the file itself and
// only when it is a plain file, so a planted link or pipe cannot make the root engine read
// something else or hang.
QVariantMap readSettingsFileAsIs(const QString &path)
{
    if (path.isEmpty())
        return {};
    const RegularFile::Content content = RegularFile::read(path, kMaxSettingsBytes);
    if (!content.ok()) {
        if (!content.missing && content.errorNumber != ENOTDIR)
            logTrace(QStringLiteral("Exclusion settings at %1 are ignored: %2").arg(path, content.error));
        return {};
    }
    QString error;
    const QVariant root = PropertyList::fromData(content.bytes, &error);
    if (root.metaType().id() != QMetaType::QVariantMap) {
        logTrace(QStringLiteral("Exclusion settings at %1 are not a dictionary property list (%2); ignored")
                     .arg(path, error));
        return {};
    }
    return root.toMap();
}

// Below the profile's home with the user's rights: a folder on the way swapped for a link leads
// only to what the user could read alone.
QVariantMap readSettingsFile(const QString &path, const QString &profile)
{
    QVariantMap settings;
    UserFileIdentity::runForPath(path, profile, [&] {
        settings = readSettingsFileAsIs(path);
        return true;
    });
    return settings;
}
} // namespace

QuarvelOperationFileExcludeController::QuarvelOperationFileExcludeController(Flavour flavour)
    : mFlavour(flavour)
{
}

void QuarvelOperationFileExcludeController::setUserName(const QString &userName)
{
    mUserName = userName;
}

QString QuarvelOperationFileExcludeController::userName() const
{
    return mUserName;
}

void QuarvelOperationFileExcludeController::setProfileName(const QString &profileName)
{
    mProfileName = profileName;
}

QString QuarvelOperationFileExcludeController::profileName() const
{
    return mProfileName;
}

QString QuarvelOperationFileExcludeController::profileHomeFolder() const
{
    return SystemLocations::homeDirectoryForProfile(mProfileName);
}

QString QuarvelOperationFileExcludeController::settingsFilePath() const
{
    engine::EngineSupportFileManager files;
    files.setProfileName(mProfileName);
    files.setQuarvelUserName(mUserName);
    return files.pathForApplicationFile(kApplicationUserDefault);
}

QVariantMap QuarvelOperationFileExcludeController::getExcludeInfo() const
{
    return readSettingsFile(settingsFilePath(), profileName());
}

QVariantMap QuarvelOperationFileExcludeController::getExcludeUserInfo() const
{
    if (mUserName.isEmpty())
        return {};
    return getExcludeInfo().value(mUserName).toMap();
}

void QuarvelOperationFileExcludeController::initializeExcludeDictionary()
{
    mVolumesRoot = SystemLocations::volumesRoot();
    mProfileHome = profileHomeFolder();
    while (mProfileHome.size() > 1 && mProfileHome.endsWith(QLatin1Char('/')))
        mProfileHome.chop(1);
    mUserInfo = getExcludeUserInfo();
    mDefaultDict = mUserInfo.value(kDefaultExclusion).toMap();
    mUserDict = mUserInfo.value(kUserExclusion).toMap();
    if (mFlavour == Flavour::LegacyManager)
        mprofileUserDefaultDict.clear();
    else
        checkForUserProfileDefaultExclude();

    mUserPartialFilenameDict = mUserInfo.value(kPartialExclusion).toMap();
    if (mFlavour != Flavour::LegacyManager) {
        for (const QString &builtIn : {QStringLiteral(".previous"), QStringLiteral("Cloud-Drive")})
            if (!mUserPartialFilenameDict.contains(builtIn))
                mUserPartialFilenameDict.insert(builtIn, true);
    }
    filterUnselectedEntries(mUserPartialFilenameDict);
    patternReformation();

    EnableExcludeHiddenFiles();

    filterUnselectedEntries(mUserDict);
    filterUnselectedEntries(mprofileUserDefaultDict);

    createInteractiveBackupFolder();

    mIsRootStarInExcludeList = hasRootStarInExcludeList();
    mAllExcludeCount = mDefaultDict.isEmpty() && mUserDict.isEmpty() && mUserPartialFilenameDict.isEmpty();
}

void QuarvelOperationFileExcludeController::checkForUserProfileDefaultExclude()
{
    const auto stored = mUserInfo.constFind(kProfileDefaultExclusion);
    if (stored != mUserInfo.constEnd()) {
        mprofileUserDefaultDict = stored.value().toMap();
        return;
    }
    mprofileUserDefaultDict.clear();
    for (const QString &path : getProfileSpecificDefaultExclude())
        mprofileUserDefaultDict.insert(path, true);
    removeProfileUserDefaultExcludeFromUserExcludeList();
}

void QuarvelOperationFileExcludeController::removeProfileUserDefaultExcludeFromUserExcludeList()
{
    // In memory only: the windowed application owns the settings file.
    for (const QString &path : getProfileSpecificDefaultExclude()) {
        const auto it = mUserDict.find(path);
        if (it == mUserDict.end())
            continue;
        mprofileUserDefaultDict.insert(path, it.value());
        mUserDict.erase(it);
    }
}

QStringList QuarvelOperationFileExcludeController::getProfileSpecificDefaultExclude() const
{
    return ZPUtility::getUserProfileSpecificDefaultExclude(profileHomeFolder());
}

void QuarvelOperationFileExcludeController::EnableExcludeHiddenFiles()
{
    const auto it = mUserInfo.constFind(kHiddenSwitch);
    // The older path asks the job controller, which reads a missing switch as off.
    const bool missing = mFlavour != Flavour::LegacyManager;
    mShouldExcludeHiddenFile = it == mUserInfo.constEnd() ? missing : it.value().toBool();
}

QStringList QuarvelOperationFileExcludeController::ruleKeys() const
{
    QStringList keys;
    for (const QVariantMap *table : {&mDefaultDict, &mUserDict})
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            if (it.value().toBool())
                keys.append(it.key());
    keys.append(mUserPartialFilenameDict.keys());
    keys.removeDuplicates();
    return keys;
}

QString QuarvelOperationFileExcludeController::matchPatternForPartialEntry(const QString &entry)
{
    QString pattern = QLatin1Char('*') + entry + QLatin1Char('*');
    pattern.replace(QStringLiteral("**"), QStringLiteral("*"));
    pattern.replace(QLatin1Char('?'), QLatin1Char('*'));
    pattern.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    pattern.replace(QStringLiteral("|"), QStringLiteral("\\|"));
    pattern.replace(QStringLiteral("_"), QStringLiteral("\\_"));
    return pattern;
}

void QuarvelOperationFileExcludeController::patternReformation()
{
    mUserPartialFilenameDictEscaped.clear();
    mPartialPatternsEncoded.clear();
    mPartialPatternRuns.clear();
    for (auto it = mUserPartialFilenameDict.cbegin(); it != mUserPartialFilenameDict.cend(); ++it) {
        const QString pattern = matchPatternForPartialEntry(it.key());
        if (!pattern.isEmpty()) {
            mUserPartialFilenameDictEscaped.append(pattern);
            mPartialPatternsEncoded.append(pattern.toUtf8());
            mPartialPatternRuns.append(literalRunsOf(mPartialPatternsEncoded.last()));
        }
    }
}

bool QuarvelOperationFileExcludeController::hasRootStarInExcludeList() const
{
    const QString root = QStringLiteral("/");
    const QString star = QStringLiteral("*");
    const QString starDotStar = QStringLiteral("*.*");
    const auto any = [](const QVariantMap &table, std::initializer_list<QString> keys) {
        for (const QString &key : keys)
            if (isSelected(table, key))
                return true;
        return false;
    };
    return any(mUserPartialFilenameDict, {root, star, starDotStar}) ||
           any(mprofileUserDefaultDict, {root, star, starDotStar}) || any(mUserDict, {root, star});
}

void QuarvelOperationFileExcludeController::createInteractiveBackupFolder() const
{
    engine::EngineSupportFileManager files;
    files.setProfileName(mProfileName);
    files.setQuarvelUserName(mUserName);
    const QString folder = files.pathForApplicationFile(kInteractiveBackupFolderPath);
    if (folder.isEmpty())
        return;
    // Made for the profile's user and owner-only; a link on the way makes it fail, which is ignored.
    (void)QuarvelOperationFileAccess::makeFolder(folder, mProfileName, 0700);
}

bool QuarvelOperationFileExcludeController::isPathExcluded(const QString &path) const
{
    if (mAllExcludeCount)
        return false;
    if (mIsRootStarInExcludeList)
        return true;
    return !shouldConsiderForBackup(path);
}

bool QuarvelOperationFileExcludeController::shouldConsiderForBackup(const QString &path) const
{
    return shouldConsiderForBackup(path, KnownEntry{});
}

bool QuarvelOperationFileExcludeController::shouldConsiderForBackup(const QString &path,
                                                                    const KnownEntry &known) const
{
    if (mFlavour == Flavour::LegacyManager && path.contains(kCarriageReturn))
        return false;
    if (excludedByFullTable(mUserDict, path, true, known.folderPassed) || shouldExcludeHiddenFile(path) ||
        shouldExcludeDefaultFile(path))
        return false;
    // The partial patterns were tried with the user table just above.
    if (shouldExcludeProfileUserDefaultFile(path, known.folderPassed, false))
        return false;
    // A name with a carriage return is kept: the list writers report it as failed.
    if (known.kindKnown ? known.linkOrSocket : shouldExcludeSymbolicLink(path))
        return path.contains(kTimeMachineFolder);
    return true;
}

std::optional<QList<QByteArray>>
QuarvelOperationFileExcludeController::literalRunsOf(const QByteArray &pattern)
{
    QList<QByteArray> runs;
    QByteArray run;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        char c = pattern.at(i);
        if (uchar(c) >= 0x80 || c == '[' || c == '?')
            return std::nullopt;
        if (c == '*') {
            if (!run.isEmpty())
                runs.append(run);
            run.clear();
            continue;
        }
        if (c == '\\' && i + 1 < pattern.size()) {
            c = pattern.at(++i);
            if (uchar(c) >= 0x80)
                return std::nullopt;
        }
        run.append(c);
    }
    if (!run.isEmpty())
        runs.append(run);
    for (QByteArray &r : runs)
        r = r.toLower();
    return runs;
}

bool QuarvelOperationFileExcludeController::matchesPartialPattern(const QString &path) const
{
    if (mPartialPatternsEncoded.isEmpty() || path.isNull())
        return false;
    // As ZPUtility::isStringMatchesPattern, with the path encoded once for all the patterns.
    const QByteArray text = path.toUtf8();
    // fnmatch folds case through the locale's wide characters, a conversion of the whole path for
    // every pattern. A plain ASCII path first has to hold the pattern's literal runs in order
    // (any match folds each ASCII letter to the same letter in every locale), which most paths
    // do not; those that do are still decided by fnmatch itself.
    const bool ascii = text.size() == path.size();
    const QByteArray lower = ascii ? text.toLower() : QByteArray();
    for (qsizetype p = 0; p < mPartialPatternsEncoded.size(); ++p) {
        if (ascii && mPartialPatternRuns.at(p)) {
            qsizetype from = 0;
            bool held = true;
            for (const QByteArray &run : *mPartialPatternRuns.at(p)) {
                const qsizetype at = lower.indexOf(run, from);
                if (at < 0) {
                    held = false;
                    break;
                }
                from = at + run.size();
            }
            if (!held)
                continue;
        }
        if (fnmatch(mPartialPatternsEncoded.at(p).constData(), text.constData(), FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

bool QuarvelOperationFileExcludeController::excludedByFullTable(const QVariantMap &table, const QString &path,
                                                                bool tryPartials, bool folderPassed) const
{
    if (path.isNull())
        return false;
    if (tryPartials && matchesPartialPattern(path))
        return true;
    if (isSelected(table, path))
        return true;
    // A key that takes in what lies below a folder F (the key itself, or its parent when selected
    // too) reaches an entry only through its folder: F is that folder or above it, and either
    // would have taken the folder in as well.
    if (folderPassed)
        return false;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString &key = it.key();
        const QString parent = withoutLastComponent(key);
        // F is the key or its parent, so a path outside the parent cannot lie inside F; this spares
        // a stat of every key for every path.
        if (parent.isEmpty() ||
            !path.startsWith(parent == QLatin1String("/") ? parent : parent + QLatin1Char('/')))
            continue;
        const QString folder = isExistingFolder(key) ? key : parent;
        if (isSelected(table, folder) && isChildOfFolder(folder, path))
            return true;
    }
    return false;
}

bool QuarvelOperationFileExcludeController::excludedByProfileTableForEnumeration(const QString &path) const
{
    if (path.isNull())
        return false;
    for (auto it = mprofileUserDefaultDict.cbegin(); it != mprofileUserDefaultDict.cend(); ++it) {
        const QString &key = it.key();
        if (key.isEmpty() || !path.startsWith(key))
            continue;
        const QString folder = isExistingFolder(key) ? key : withoutLastComponent(key);
        if (isSelected(mprofileUserDefaultDict, folder) && isChildOfFolder(folder, path))
            return true;
    }
    return false;
}

bool QuarvelOperationFileExcludeController::shouldExcludeUserFile(const QString &path) const
{
    return excludedByFullTable(mUserDict, path, true);
}

bool QuarvelOperationFileExcludeController::shouldExcludeProfileUserDefaultFile(const QString &path,
                                                                                bool folderPassed,
                                                                                bool tryPartials) const
{
    if (mFlavour == Flavour::Enumeration)
        return excludedByProfileTableForEnumeration(path);
    return excludedByFullTable(mprofileUserDefaultDict, path, tryPartials, folderPassed);
}

bool QuarvelOperationFileExcludeController::shouldExcludeHiddenFile(const QString &path) const
{
    return mShouldExcludeHiddenFile && isChildOfHiddenFolder(path);
}

bool QuarvelOperationFileExcludeController::shouldExcludeDefaultFile(const QString &path) const
{
    const QString volumes = mVolumesRoot.isEmpty() ? SystemLocations::volumesRoot() : mVolumesRoot;
    const QString volumesSlash = volumes + QLatin1Char('/');
    const bool isVolumesRoot = path == volumes || path == volumesSlash;
    // The defaults name the system folders of the other platform's layout, where homes never lie
    // below them; here "/home" (or a home under "/tmp") would take every file of the profile.
    const bool inHome = !mProfileHome.isEmpty() && mProfileHome != QLatin1String("/") &&
                        (path == mProfileHome || path.startsWith(mProfileHome + QLatin1Char('/')));
    bool anySelected = false;
    for (auto it = mDefaultDict.cbegin(); it != mDefaultDict.cend(); ++it) {
        if (!it.value().toBool())
            continue;
        anySelected = true;
        const QString &key = it.key();
        if (key == volumes && isVolumesRoot)
            return true;
        if (inHome && mProfileHome.startsWith(key))
            continue;
        // No default entry reaches onto another volume.
        if (!key.isEmpty() && path.startsWith(key) && !path.startsWith(volumes))
            return true;
    }
    return mFlavour == Flavour::Enumeration && anySelected && isVolumesRoot;
}

bool QuarvelOperationFileExcludeController::shouldExcludeSymbolicLink(const QString &path) const
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool QuarvelOperationFileExcludeController::fileIsInvisible(const QString &path) const
{
    // Linux keeps no invisible flag apart from dot names, which the hidden rule already covers.
    (void)path;
    return false;
}

bool QuarvelOperationFileExcludeController::isAlias(const QString &path)
{
    // Linux has no alias files.
    (void)path;
    return false;
}

bool QuarvelOperationFileExcludeController::shouldExcludeFile(const QString &path) const
{
    const QString name = path.section(QLatin1Char('/'), -1);
    if (mShouldExcludeHiddenFile && name.startsWith(QLatin1Char('.')))
        return true;
    if (!mShouldExcludeHiddenFile &&
        (name.startsWith(QStringLiteral(".~")) || path.endsWith(QStringLiteral(".DS_Store")) ||
         path.endsWith(QStringLiteral("..namedfork/rsrc"))))
        return true;
    if (name.contains(QStringLiteral(".sb-")))
        return true;
    if (path.endsWith(QStringLiteral("Icon") + kCarriageReturn))
        return true;
    if (fileIsInvisible(path))
        return true;
    return path.endsWith(QStringLiteral("Spotlight"));
}

QStringList QuarvelOperationFileExcludeController::getBackupSetAfterFiltration(const QStringList &paths) const
{
    if (mAllExcludeCount)
        return paths;
    if (mIsRootStarInExcludeList)
        return {};
    QStringList remaining;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (seen.contains(path) || !shouldConsiderForBackup(path))
            continue;
        seen.insert(path);
        remaining.append(path);
    }
    return remaining;
}
