#include "monitor/preferences/ProxyWindowAdditions.h"

#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFont>
#include <QPushButton>

bool ProxyWindowAdditions::selectFirstMatrixRow(const QString &settingsFile)
{
    const QVariantMap settings = PropertyList::readDictionary(settingsFile);
    if (settings.value(QStringLiteral("ProxyEnable")).toInt() == 0 &&
        settings.value(QStringLiteral("ProxyAuthEnable")).toInt() == 0)
        return false;
    // The address, port and credentials go with the proxy.
    return PropertyList::write(settingsFile, QVariantMap{{QStringLiteral("ProxyEnable"), 0},
                                                         {QStringLiteral("ProxyAuthEnable"), 0}});
}

void ProxyWindowAdditions::setupButton(QPushButton *button)
{
    if (!button)
        return;
    button->setText(QObject::tr("OK").left(15));
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(14);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(0, 113, 188); border-radius: 4px; "
                                         "padding: 4px 18px; text-align: center; }"
                                         "QPushButton:pressed { background: rgb(0, 73, 122); }"));
}

QUrl ProxyWindowAdditions::helpPage(bool thinClient)
{
    QUrl page(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return QUrl();
    page.setPath(thinClient ? QStringLiteral("/help/mac-thin/proxy_settings") : QStringLiteral("/help/Mac/proxy_settings"));
    return page;
}
