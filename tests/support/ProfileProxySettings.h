#pragma once

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDir>
#include <QFileInfo>

// Writes the profile's proxy settings as its application stores them: the proxy "127.0.0.1:3128"
// with the user "pu" and the password (kept scrambled). Answers the file's path, empty on failure.
inline QString writeProfileProxySettings(const QString &profile, const QString &password)
{
    const QString path =
        StandardPath::standardize(QuarvelEngineRunnerServices::profilePath("ProxySetting", profile, {}));
    QDir().mkpath(QFileInfo(path).path());
    const bool written = PropertyList::write(path, QVariantMap{{"ProxyEnable", 1},
                                                               {"ProxyAddress", "127.0.0.1"},
                                                               {"ProxyPort", "3128"},
                                                               {"ProxyAuthEnable", 1},
                                                               {"ProxyUserName", "pu"},
                                                               {"ProxyPassword", encryptedString(password)}});
    return written ? path : QString();
}
