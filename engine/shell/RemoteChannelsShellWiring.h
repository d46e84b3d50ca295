#pragma once

struct ClientBindingHooks;
class ZazivurAvevezController;

// The polling flow's admin and propagation channels in the engine: the binding hooks that start,
// stop and reset them after sign-ins (and stop them when remote management is switched off), and the pulls of propagated data on the network's return
// (the controller's "NetworkReachability") and on wake (logind's PrepareForSleep).
void installRemoteChannelHooks(ClientBindingHooks &hooks);
void installRemoteChannelWatches(ZazivurAvevezController &controller);
