#include "common/platform/MainBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {
std::atomic<MainBundle::Application> gApplication{MainBundle::Application::Engine};

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}
} // namespace

void MainBundle::setApplication(Application app)
{
    gApplication = app;
}

MainBundle::Application MainBundle::application()
{
    return gApplication;
}

QString MainBundle::applicationName(Application app)
{
    switch (app) {
    case Application::Engine:
        return QStringLiteral("ZazivurAvevez");
    case Application::Windowed:
        return QStringLiteral("Quarvel");
    case Application::Monitor:
        return QStringLiteral("VurivevAzoveri");
    }
    return {};
}

QString MainBundle::applicationName()
{
    return applicationName(application());
}

QString MainBundle::bundlePath()
{
    const QByteArray overridden = qgetenv(kBundleDirVariable);
    if (!overridden.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(overridden));
    return QDir::cleanPath(executableDir() + QStringLiteral("/../share/") + applicationName());
}

QString MainBundle::pathForResource(const QString &name, const QString &type)
{
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = bundlePath() + QLatin1Char('/') + file;
    return QFileInfo(path).isFile() ? path : QString();
}
