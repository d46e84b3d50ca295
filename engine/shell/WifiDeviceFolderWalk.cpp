#include "engine/shell/WifiDeviceFolderWalk.h"

#include "engine/enumeration/FolderEnumerator.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/DirectoryEntries.h"
#include "common/platform/PathComponent.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace {

const QString kMarker = QStringLiteral("6D8E774E749");

QString deviceFolder(const QString &drive, const QString &account)
{
    return QStringLiteral("%1/%2Local/WIFI/%3").arg(drive, ZPUtilityBase::applicationName(), account);
}

class Collector : public folderEnumeratorDelegateProtocol {
public:
    Collector(FolderEnumerator &walker, const WifiDeviceFolderWalk::Request &request,
              const WifiDeviceFolderWalk::Plan &plan, const WifiDeviceFolderWalk::Hooks &hooks)
        : mWalker(walker), mRequest(request), mPlan(plan), mHooks(hooks)
    {
    }
    bool cancelled = false;

    void didFoundFile(const QString &path) override
    {
        if (cancelled)
            return;
        // A link on the drive names nothing of the device.
        const QString name = WifiDeviceFolderWalk::resultName(mRequest.drive, path);
        if (name.isEmpty() || QFileInfo(path).isSymLink())
            return;
        const QVariantMap result{{QStringLiteral("FileName"), name}};
        if (mPlan.keys.isEmpty()) {
            mPending.append(result);
        } else {
            // Once for each key the path holds, as the search always answered.
            for (const QString &key : mPlan.keys)
                if (path.contains(key))
                    mPending.append(result);
        }
        if (mPending.size() < WifiDeviceFolderWalk::kBatch)
            return;
        if (mHooks.stillRunning && !mHooks.stillRunning()) {
            cancelled = true;
            mWalker.shouldEnumerateFolder(false);
            return;
        }
        if (mHooks.batch)
            mHooks.batch(mPending);
        mPending.clear();
    }
    void flush()
    {
        if (!mPending.isEmpty() && mHooks.batch)
            mHooks.batch(mPending);
        mPending.clear();
    }

private:
    FolderEnumerator &mWalker;
    const WifiDeviceFolderWalk::Request &mRequest;
    const WifiDeviceFolderWalk::Plan &mPlan;
    const WifiDeviceFolderWalk::Hooks &mHooks;
    QVariantList mPending;
};

} // namespace

std::optional<WifiDeviceFolderWalk::Plan> WifiDeviceFolderWalk::plan(const Request &request)
{
    Plan plan;
    if (request.global) {
        if (request.searchKey != QLatin1String("%"))
            plan.keys = request.searchKey.contains(QLatin1Char('%'))
                            ? request.searchKey.split(QLatin1Char('%'))
                            : QStringList{request.searchKey};
        const QString device = deviceFolder(request.drive, request.account);
        // The device folders are folders of their own: a link there (or on the way to it) leads
        // elsewhere on the machine and is never walked.
        QStringList entries;
        const auto list = [&] {
            const int fd = UserFileIdentity::openFolderWithoutLinks(device);
            if (fd < 0)
                return true;
            DirectoryEntries folder(fd, QString());
            DirectoryEntries::Entry entry;
            while (folder.next(entry))
                if (entry.isDirectory)
                    entries.append(QFile::decodeName(entry.name));
            return true;
        };
        // With the run-as user's identity: the drive is a place users write.
        if (request.runAs ? !UserFileIdentity::run(*request.runAs, list) : !list())
            return std::nullopt;
        std::sort(entries.begin(), entries.end());
        for (const QString &entry : std::as_const(entries))
            if (entry != QLatin1String("LDBNEW"))
                plan.roots.append(QStringLiteral("%1/%2/%3/").arg(device, entry, kMarker));
        return plan;
    }
    const QStringList parts = request.searchKey.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString &part : parts)
        if (!isOnePathComponent(part))
            return std::nullopt;
    QString root = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("TempStructureFolder")),
                                                     {request.drive, request.account, parts.first()});
    if (parts.size() > 1)
        root += QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/'));
    plan.roots.append(root);
    return plan;
}

QString WifiDeviceFolderWalk::resultName(const QString &drive, const QString &path)
{
    const QString prefix = drive.endsWith(QLatin1Char('/')) ? drive : drive + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return {};
    // "<app>Local", "WIFI", account, device folder, the marker, then the file's own path.
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    if (parts.size() < 6)
        return {};
    return QLatin1Char('/') + parts.at(3) + QLatin1Char('/') + parts.mid(5).join(QLatin1Char('/'));
}

void WifiDeviceFolderWalk::run(const Request &request, const Plan &plan, const Hooks &hooks)
{
    // Only roots reached without a link; the walk itself follows none below them.
    QStringList roots;
    const auto reachable = [&] {
        for (const QString &root : plan.roots) {
            const int fd = UserFileIdentity::openFolderWithoutLinks(root);
            if (fd >= 0) {
                ::close(fd);
                roots.append(root);
            }
        }
        return true;
    };
    if (request.runAs ? !UserFileIdentity::run(*request.runAs, reachable) : !reachable())
        roots.clear();
    FolderEnumerator walker;
    if (request.runAs)
        walker.walkAsUserOfProfile(request.runAs->name);
    Collector collector(walker, request, plan, hooks);
    walker.setDelegate(&collector);
    walker.shouldEnumerateFolder(true);
    walker.setSleepForFileEnum(0);
    walker.setSleepForFolderEnum(0);
    walker.setSleepForCatalogueEnum(0);
    walker.getFolderSize(roots);
    if (collector.cancelled) {
        if (hooks.cancelled)
            hooks.cancelled();
        return;
    }
    collector.flush();
    if (hooks.finished)
        hooks.finished();
}
