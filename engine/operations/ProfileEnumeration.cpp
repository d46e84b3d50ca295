#include "engine/operations/ProfileEnumeration.h"

#include "engine/operations/QuarvelFactoryHook.h"

QuarvelFactoryHook<ProfileEnumeration::Hooks> &ProfileEnumeration::installed()
{
    static QuarvelFactoryHook<ProfileEnumeration::Hooks> hook;
    return hook;
}

void ProfileEnumeration::setHooks(Hooks hooks)
{
    installed().set(std::move(hooks));
}

std::shared_ptr<ProfileEnumeration> ProfileEnumeration::find(const QString &profile, const QString &user,
                                                             const QString &backupType)
{
    const Hooks hooks = installed().get();
    return hooks.find ? hooks.find(profile, user, backupType) : nullptr;
}

std::shared_ptr<ProfileEnumeration> ProfileEnumeration::create(const Setup &setup)
{
    const Hooks hooks = installed().get();
    return hooks.create ? hooks.create(setup) : nullptr;
}
