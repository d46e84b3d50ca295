#pragma once

#include <QObject>

#include <functional>

// The engine's idle notifier (60 s) and its idle state: the marker file and `refreshBandwidth`
// (every running backup re-reads its throttle) on each change. Owned by `owner`; runs on the main
// thread.
void installSystemIdleNotifier(QObject &owner, std::function<void()> refreshBandwidth);
