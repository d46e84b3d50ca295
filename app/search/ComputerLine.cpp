#include "app/search/ComputerLine.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"

QString ComputerLine::text()
{
    QString name = MultipleComputerState::readOwn()
                       .entry(User::sharedUser()->UserName())
                       .value(MultipleComputerState::kFolderName)
                       .toString();
    if (name.isEmpty())
        name = ZPUtility::machineName();
    return QStringLiteral("[My Quarvel: %1 ]").arg(name);
}
