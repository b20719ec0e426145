#pragma once
// An X server of a test's own (Xvfb on a display number no other test holds while the
// object lives, 24-bit), stopped with the object. `display()` is empty where Xvfb is missing. `arguments` go to Xvfb as well
// (e.g. "-extension", "Composite" for a server without it).
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class PrivateXServer {
public:
    explicit PrivateXServer(int width = 320, int height = 240,
                            const std::vector<std::string>& arguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    enum class Started { yes, no, missing };
    Started start(int number, int width, int height, const std::vector<std::string>& arguments);
    pid_t pid_ = 0;
    std::string display_;
    int reservation_ = -1;  // the display number's hold
};

}  // namespace testsupport
