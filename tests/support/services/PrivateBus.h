#pragma once
// A message bus of a test's own (dbus-daemon on a socket in a fresh folder),
// and services on it: python3-dbusmock's templates, run by /usr/bin/python3,
// or any program the test names. Every process started here ends with the
// object, and with the test process if it dies first.
//
// One private bus stands in for both the session and the system bus of what
// the test starts (both addresses point at it), so a backend under test and
// the mocks always meet and the machine's own buses are never touched.
// The bus starts only the services of its own folder: dconf's, so that
// GSettings written through the dconf backend land in the home of the test
// that made the bus (make that home before the bus).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A bus configuration that lets this user's connections talk to each other,
// own any name and monitor, listening on `socket`; it starts the services of
// `services` only (none when empty).
std::string busConfiguration(const std::string& socket, const std::string& services = {});

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when dbus-daemon is missing or did not start.
    const std::string& address() const { return address_; }
    bool ok() const { return !address_.empty(); }
    // Why the bus or a mock could not be had, for a skip message.
    const std::string& problem() const { return problem_; }

    // Both bus variables set to this bus, for a child's environment.
    std::map<std::string, std::string> environment() const;

    // Starts `python3 -m dbusmock --template NAME` (with `parameters`, a JSON
    // object text, when given) and waits until it owns `busName`. False (and
    // `problem()`) when python3-dbusmock or the template is missing.
    bool startTemplate(const std::string& name, const std::string& busName, const std::string& parameters = {});
    // Starts `python3 -m dbusmock BUS_NAME PATH INTERFACE` (a generic mock
    // object) on this bus and waits for the name.
    bool startMock(const std::string& busName, const std::string& path, const std::string& interface);
    // Runs `argv` with this bus in its environment (and `env` besides); its pid.
    pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    // Ends a process started here (SIGTERM, then SIGKILL).
    void stop(pid_t pid);

    // Whether `busName` has an owner now (a blocking query: tests only).
    bool hasOwner(const std::string& busName) const;
    bool waitForOwner(const std::string& busName, bool owned = true,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Calls a method with gdbus-style arguments through `gdbus call` and
    // returns its printed answer ("" on failure), for looking from outside.
    std::string call(const std::string& busName, const std::string& path, const std::string& method,
                     const std::vector<std::string>& args = {}) const;

    // Kills and starts the daemon again on the same address (a bus restart).
    bool restart();

private:
    bool startDaemon();
    std::filesystem::path folder_;
    std::string address_;
    std::string problem_;
    pid_t daemon_ = 0;
    std::vector<pid_t> children_;
};

}  // namespace testsupport
