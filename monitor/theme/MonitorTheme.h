#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <optional>

// The monitor's light and dark looks: which one the desktop asks for, the progress window's two
// button colour sets, and the monochrome status image of each look.
class MonitorTheme {
public:
    MonitorTheme() = delete;

    // The desktop's "color-scheme" from the settings portal: 1 prefers dark, 2 light, 0 no
    // preference; nothing when no portal answers.
    static std::optional<int> portalColorScheme(const QDBusConnection &bus);
    // Dark when the portal prefers dark, light when it prefers light, else what the palette shows.
    static bool isDark(std::optional<int> portalScheme, bool paletteIsDark);

    struct ButtonColours {
        QColor background, pressed, border, title;
    };
    static ButtonColours buttonColours(bool dark);

    // The status image for the look: the base name (every "_alt" removed), with "_alt" in the dark
    // look when such an image exists.
    static QString statusImage(const QString &current, bool dark, const std::function<bool(const QString &)> &exists);
};
