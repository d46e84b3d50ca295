#include "common/account/ZPUtility.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

QString ZPUtility::machineName()
{
    if (MainBundle::application() == MainBundle::Application::Windowed)
        return User::sharedUser()->isVornUser() ? getMachineName() : QStringLiteral("");
    return reducedComputerName();
}

QString ZPUtility::mpcName()
{
    return QLatin1Char('/') + MultipleComputerState::readOwn().nameOr(User::sharedUser()->UserName(), machineName());
}

int ZPUtility::isWifiDisk()
{
    const QVSupportFileManager *catalogue = QVSupportFileManager::idFileManager();
    return wifiDiskAnswer(catalogue->pathForApplicationFile(ApplicationFile::WifrOdovuPath),
                          catalogue->pathForApplicationFile(ApplicationFile::DestinationDrivePath));
}
