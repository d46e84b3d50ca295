#pragma once

// Small services of the engine controller that a message asks for.
class ControllerSupport {
public:
    virtual ~ControllerSupport() = default;
    // "SetPermisson": opens up the application folder for the users' applications.
    virtual void setPermission() = 0;
};
