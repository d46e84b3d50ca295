#include "engine/enumeration/DedupFileEnumerationView.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/UserDS.h"

DedupFileEnumerationView::DedupFileEnumerationView(std::shared_ptr<DedupFileEnumeration> enumeration)
    : mEnumeration(std::move(enumeration))
{
}

bool DedupFileEnumerationView::isEnumerationProgress() const
{
    return mEnumeration->isEnumerationProgress();
}

bool DedupFileEnumerationView::isStopped() const
{
    return mEnumeration->isStopped();
}

QString DedupFileEnumerationView::checksumFailure() const
{
    return mEnumeration->checksumFailure();
}

int DedupFileEnumerationView::checksumCreationStatus() const
{
    return mEnumeration->checksumCreationStatus();
}

bool DedupFileEnumerationView::isMergeCDPIntoMainTableIsInProgress() const
{
    return mEnumeration->isMergeCDPIntoMainTableIsInProgress();
}

bool DedupFileEnumerationView::isCDPEnumerationRunning() const
{
    return mEnumeration->isCDPEnumerationRunning();
}

qint64 DedupFileEnumerationView::fileCountUpdationForDedup() const
{
    return mEnumeration->fileCountUpdationForDedup();
}

qint64 DedupFileEnumerationView::mTotalBytes() const
{
    return mEnumeration->mTotalBytes();
}

bool DedupFileEnumerationView::didExclude() const
{
    return mEnumeration->didExclude();
}

QStringList DedupFileEnumerationView::skippedLinks() const
{
    return mEnumeration->skippedLinks();
}

qint64 DedupFileEnumerationView::skippedLinkCount() const
{
    return mEnumeration->skippedLinkCount();
}

bool DedupFileEnumerationView::hasEjectedVolumes() const
{
    return !mEnumeration->ejectedVolumesSet().isEmpty();
}

bool DedupFileEnumerationView::cdpCheckSumCalculation(bool calForCDP)
{
    return mEnumeration->cdpCheckSumCalculation(calForCDP);
}

bool DedupFileEnumerationView::isChecksumPassRunning() const
{
    return mEnumeration->isChecksumPassRunning();
}

qint64 DedupFileEnumerationView::checksumPassProgress() const
{
    return mEnumeration->checksumPassProgress();
}

void DedupFileEnumerationView::cancelChecksumPass()
{
    mEnumeration->cancelChecksumPass();
}

void DedupFileEnumerationView::startEnumeration()
{
    mEnumeration->startEnumeration();
}

void DedupFileEnumerationView::stopEnumeration()
{
    mEnumeration->stopEnumeration();
}

void DedupFileEnumerationView::performCDPOperationOnBackupOrEnumerationCompletion()
{
    mEnumeration->performCDPOperationOnBackupOrEnumerationCompletion();
}

namespace {
std::shared_ptr<ProfileEnumeration> findEnumeration(const QString &profile, const QString &user,
                                                    const QString &backupType)
{
    auto enumeration = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, backupType);
    if (!enumeration)
        return nullptr;
    return std::make_shared<DedupFileEnumerationView>(std::move(enumeration));
}

std::shared_ptr<ProfileEnumeration> createEnumeration(const ProfileEnumeration::Setup &setup)
{
    auto enumeration = std::make_shared<DedupFileEnumeration>();
    enumeration->setBackupType(setup.backupType);
    enumeration->setMainController(nullptr);
    enumeration->setUserName(setup.userName);
    enumeration->setProfileName(setup.profileName);
    enumeration->setPort(setup.port);
    enumeration->setEncodedPassword(setup.encodedPassword);
    enumeration->setEncodedPrivateKey(setup.encodedPrivateKey);
    enumeration->setUserAtServer(setup.userAtServer);
    UserDS::userDsObject()->addEnumerationController(enumeration, setup.profileName, setup.userName,
                                                     setup.backupType);
    return std::make_shared<DedupFileEnumerationView>(std::move(enumeration));
}
} // namespace

void installProfileEnumeration()
{
    ProfileEnumeration::setHooks({.find = findEnumeration, .create = createEnumeration});
}
