#include "search/ComputerLine.h"

#include "account/MultipleComputerState.h"
#include "account/User.h"
#include "account/ZPUtility.h"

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
