#pragma once

class User;

namespace engine {

// The engine's form of the storage-service search controller: unlike the windowed application's,
// it keeps the account record its search reads (private key, password, port, user name and
// servers) instead of taking the signed-in account of the process.
class EngineVornSearchController {
public:
    User *userInfo() const { return mUserObject; }
    // The record is a process-lifetime one (User::sharedUser()); it is not owned here.
    void setUser(User *user) { mUserObject = user; }

private:
    User *mUserObject = nullptr;
};

} // namespace engine
