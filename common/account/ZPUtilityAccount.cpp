#include "account/ZPUtility.h"

#include "account/MultipleComputerState.h"
#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "platform/MainBundle.h"
#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"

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
