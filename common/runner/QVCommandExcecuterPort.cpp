#include "common/runner/QVCommandExcecuter.h"

#include "common/account/User.h"

int QVCommandExcecuter::getIndexOfUserPort() const
{
    const QString port = User::sharedUser()->Port();
    if (port.isEmpty())
        return -1;
    const QStringList arguments = commandArguments();
    for (int i = 0; i < arguments.size(); ++i)
        if (arguments.at(i).contains(port))
            return i;
    return -1;
}
