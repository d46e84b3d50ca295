#pragma once

class ZazivurAvevezController;

// The engine's idle notifier (60 s) and its idle state: the marker file and the bandwidth refresh
// of every running backup on each change. Owned by the controller; runs on the main thread.
void installSystemIdleNotifier(ZazivurAvevezController &controller);
