#include "app/restore/VersionPanelFetch.h"

#include "common/platform/ZPLocalizedString.h"
#include "app/restore/VersionViewController.h"
#include "app/signin/QVAccountFiles.h"

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

VersionPanelFetch::~VersionPanelFetch() = default;

VornVersionHistoryController &VersionPanelFetch::begin(const std::function<void(VornVersionHistoryController &)> &prepare)
{
    if (mFetch)
        mFetch.release()->deleteLater(); // a late answer of the old one is not wanted
    mFetch = std::make_unique<VornVersionHistoryController>();
    mFetch->setDelegate(this);
    if (prepare) {
        prepare(*mFetch);
    } else {
        mFetch->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
        mFetch->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    }
    return *mFetch;
}

void VersionPanelFetch::start(const QString &path, const QString &shown)
{
    if (!mFetch)
        return;
    mFetch->setFilePath(path);
    mPanel->removeAllVersionsArray();
    mPanel->hide();
    mPanel->show();
    mPanel->setFileLabel(localized("Versions of file: %@").replace(QStringLiteral("%@"), shown));
    mPanel->setVersionFilepath(path);
    mPanel->setHiddenVersionHistoryProgress(false);
    mFetch->StartVersionHistory();
}

bool VersionPanelFetch::takeFinished(VornVersionHistoryController &operation)
{
    if (&operation != mFetch.get())
        return false;
    mFetch.release()->deleteLater();
    return true;
}

void VersionPanelFetch::VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &operation,
                                                                const QVariantList &versions)
{
    if (!takeFinished(operation))
        return;
    mPanel->setVersionsArray(versions);
    mPanel->setHiddenVersionHistoryProgress(true);
}

void VersionPanelFetch::VornVersionHistoryDidFailWithError(const QString &, VornVersionHistoryController &operation)
{
    if (!takeFinished(operation))
        return;
    mPanel->setFileLabel(localized("Unable to fetch versions. Try again."));
    mPanel->removeAllVersionsArray();
    mPanel->setHiddenVersionHistoryProgress(true);
}
