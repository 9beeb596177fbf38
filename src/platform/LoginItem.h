#pragma once

namespace auralens {

// Whether the application starts when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // What the system will do at the next login.
    virtual bool isEnabled() const = 0;
    // Registers (true) or unregisters (false) the application; false when the system refused, in
    // which case isEnabled() tells what holds now.
    virtual bool setEnabled(bool enabled) = 0;
};

} // namespace auralens
