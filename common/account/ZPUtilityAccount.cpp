#include "account/ZPUtility.h"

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
    const QVariantMap states = PropertyList::readDictionary(
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("MultiplePCStateFilePath"))));
    const QVariant entry =
        states.value(User::sharedUser()->UserName()).toMap().value(QStringLiteral("MultipleMacFolderName"));
    if (entry.metaType().id() == QMetaType::QString)
        return QLatin1Char('/') + entry.toString();
    return QLatin1Char('/') + machineName();
}

int ZPUtility::isWifiDisk()
{
    const QVSupportFileManager *catalogue = QVSupportFileManager::idFileManager();
    return wifiDiskAnswer(catalogue->pathForApplicationFile(9), catalogue->pathForApplicationFile(6));
}
