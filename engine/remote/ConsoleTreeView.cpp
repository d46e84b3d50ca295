#include "engine/remote/ConsoleTreeView.h"

#include "common/foundation/GeneralSettingsStore.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char *const kDefaultFolders[] = {"Documents", "Music", "Pictures", "Desktop", "Library"};
const QString kCrLf = QStringLiteral("\r\n");

QString home(const ConsoleTreeView::Context &context)
{
    return SystemLocations::homeDirectoryForProfile(context.profile);
}

bool showsHiddenFiles(const ConsoleTreeView::Context &context)
{
    // The settings tab's file of the profile (the engine's file 0), one entry per account.
    constexpr int kApplicationUserDefault = EngineCatalogueFile::ApplicationUserDefault;
    const QString path = engine::EngineSupportFileManager::pathForAccountFile(
        context.account, context.profile, kApplicationUserDefault);
    const QVariantMap settings = ProfileFiles::readDictionary(path, context.profile);
    return settings.value(context.account).toMap().value(GeneralSettingsStore::kShowHiddenFiles).toBool();
}

struct Entry {
    QString name;
    bool folder = false;
};

// The folder's entries as the profile's user sees them; none when the user may not list it.
QList<Entry> readFolder(const ConsoleTreeView::Context &context, const QString &folder)
{
    QList<Entry> entries;
    runWithProfileUserRights(context.profile, [&] {
        QDir dir(folder);
        if (!dir.isReadable())
            return false;
        const QFileInfoList infos =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &info : infos)
            entries.append({info.fileName(), info.isDir()});
        return true;
    });
    return entries;
}

QString itemLine(const QString &type, const QString &name)
{
    return QStringLiteral("<item type=\"%1\" name=\"%2\"/>").arg(type, name) + kCrLf;
}

} // namespace

QString ConsoleTreeView::xmlEscapeCharacters(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return out;
}

QVariantList ConsoleTreeView::defaultEntries(const Context &context)
{
    QVariantList entries;
    for (const char *folder : kDefaultFolders) {
        const QString name = QLatin1String(folder);
        if (context.pollingFlow)
            entries.append(itemLine(QStringLiteral("d"), QStringLiteral("%1/%2/").arg(home(context), name)));
        else
            entries.append(QVariantMap{{QStringLiteral("children"), true},
                                       {QStringLiteral("path"), QStringLiteral("%1/%2/").arg(home(context), name)},
                                       {QStringLiteral("parent"), QStringLiteral("root")},
                                       {QStringLiteral("type"), QStringLiteral("folder")},
                                       {QStringLiteral("displayname"), name},
                                       {QStringLiteral("isDefault"), true}});
    }
    return entries;
}

QVariant ConsoleTreeView::treeViewRequested(const Context &context, const QVariantMap &request)
{
    const QString requested = request.value(QStringLiteral("name")).toString();
    remoteTrace(QStringLiteral("Treeview channel. request: %1 \t\t\tbrowser: %2 User: %3 Profile: %4 ")
                    .arg(requested)
                    .arg(context.browsers)
                    .arg(context.account, context.profile));
    // A share mounted since the last look must not be offered as a drive of this computer.
    ZPUtilityBase::updateListOfNetworkDevices();
    const bool top = requested == QLatin1String("root");
    QString folder = top ? SystemLocations::volumesRoot() : requested;
    if (!top && context.pollingFlow) {
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        folder.replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    QVariantList dictionaries;
    QString lines;
    if (top) {
        const QVariantList defaults = defaultEntries(context);
        if (context.pollingFlow) {
            for (const QVariant &line : defaults)
                lines += line.toString();
        } else {
            dictionaries = defaults;
        }
    }
    const bool hidden = showsHiddenFiles(context);
    const QString listed = QDir::cleanPath(folder);
    // The profile's own home lists its default folders at the top level only.
    const bool isHome = listed == QDir::cleanPath(home(context));
    // A link to "/" deeper in the tree (the boot volume's entry among the volumes) would lead back
    // into the volumes folder without end: that entry is left out there.
    const QFileInfo listedInfo(listed);
    const bool linkToRoot = listedInfo.isSymLink() && QDir::cleanPath(listedInfo.symLinkTarget()) == QLatin1String("/") &&
                            listed.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() + 1 >= 3;
    const QString volumesEntry = SystemLocations::volumesRoot().section(QLatin1Char('/'), 1, 1);
    int produced = 0;
    for (const Entry &entry : readFolder(context, folder)) {
        if (linkToRoot && (entry.name == QLatin1String("Volumes") || entry.name == volumesEntry))
            continue;
        if (!hidden && entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (isHome && entry.folder &&
            std::any_of(std::begin(kDefaultFolders), std::end(kDefaultFolders),
                        [&](const char *name) { return entry.name == QLatin1String(name); }))
            continue;
        if (produced >= kEntryLimit)
            break;
        const QString escaped = xmlEscapeCharacters(entry.name);
        const QString full = listed + QLatin1Char('/') + entry.name;
        if (top) {
            ++produced;
            if (entry.folder && ZPUtilityBase::IsNetworkDrive(full + QLatin1Char('/')))
                continue;
            if (context.pollingFlow)
                lines += itemLine(entry.folder ? QStringLiteral("drive") : QStringLiteral("f"),
                                  listed + QLatin1Char('/') + escaped + (entry.folder ? QStringLiteral("/") : QString()));
            else
                dictionaries.append(QVariantMap{{QStringLiteral("type"), entry.folder ? QStringLiteral("drive") : QStringLiteral("file")},
                                                {QStringLiteral("path"), listed + QLatin1Char('/') + escaped},
                                                {QStringLiteral("children"), entry.folder},
                                                {QStringLiteral("parent"), requested},
                                                {QStringLiteral("displayname"), escaped},
                                                {QStringLiteral("isDefault"), false}});
            continue;
        }
        ++produced;
        if (context.pollingFlow)
            lines += itemLine(entry.folder ? QStringLiteral("d") : QStringLiteral("f"),
                              escaped + (entry.folder ? QStringLiteral("/") : QString()));
        else
            dictionaries.append(QVariantMap{{QStringLiteral("type"), entry.folder ? QStringLiteral("folder") : QStringLiteral("file")},
                                            {QStringLiteral("path"), escaped},
                                            {QStringLiteral("children"), entry.folder},
                                            {QStringLiteral("parent"), requested}});
    }
    if (context.pollingFlow)
        return lines.isEmpty() ? itemLine(QString(), QString()) : lines;
    if (dictionaries.isEmpty())
        return QVariantMap{{QStringLiteral("type"), QString()},
                           {QStringLiteral("path"), QString()},
                           {QStringLiteral("children"), QString()},
                           {QStringLiteral("parent"), QString()}};
    return dictionaries;
}

QVariant ConsoleTreeView::volumeList(const Context &context)
{
    remoteTrace(QStringLiteral("Treeview channel. LocalBackup drives requested. \t\t\tbrowser: %1 User: %2 Profile: %3 ")
                    .arg(context.browsers)
                    .arg(context.account, context.profile));
    QString lines;
    QVariantList dictionaries;
    for (const Entry &entry : readFolder(context, SystemLocations::volumesRoot())) {
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (context.pollingFlow)
            lines += itemLine(QStringLiteral("d"), entry.name);
        else
            dictionaries.append(QVariantMap{{QStringLiteral("parent"), QStringLiteral("root")},
                                            {QStringLiteral("type"), QStringLiteral("drive")},
                                            {QStringLiteral("path"), entry.name},
                                            {QStringLiteral("isDefault"), false}});
    }
    if (context.pollingFlow)
        return lines;
    return dictionaries;
}
