#pragma once

#include <QString>

// The running application's bundle: the folder that holds its resources (share/<App>/ beside
// the executable's bin/ folder). ZP_BUNDLE_DIR names another folder, which is how tests
// point an application at a fixture bundle.
class MainBundle {
public:
    enum class Application { Engine, Windowed, Monitor };

    static constexpr const char *kBundleDirVariable = "ZP_BUNDLE_DIR";

    // Set once by each executable's main before anything looks a resource up.
    static void setApplication(Application app);
    static Application application();
    static QString applicationName(); // "ZazivurAvevez", "Quarvel" or "VurivevAzoveri"
    static QString applicationName(Application app);

    static QString bundlePath();
    // The path of "<name>.<type>" in the bundle, or a null string when no such file exists.
    static QString pathForResource(const QString &name, const QString &type);
};
