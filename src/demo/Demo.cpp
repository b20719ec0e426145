/*
 * Settles the demo's layout, tour length and language. The first two come from the environment
 * through the system service and stay fixed in function-local statics after the first call, while
 * the language is asked afresh each time.
 */
#include "demo/Demo.h"

#include "app/L10n.h"
#include "app/Services.h"
#include "platform/SystemInfo.h"

namespace demo {

namespace {

std::optional<std::string> demoEnvironment(const char* name) {
    // Without a system service the variable counts as unset, which leads to the default layout.
    const auto* system = app::services().system;
    return system ? system->environment(name) : std::nullopt;
}

}  // namespace

Layout Demo::layoutFor(const std::optional<std::string>& value) {
    if (value && *value == "compact") return Layout{{480, 500}, 30, 19, {}, {}, false};
    if (value && *value == "appstore")
        return Layout{
            {960, 540}, 158, 17, {"Dosya", "Düzen", "Görüntü"}, {"File", "Edit", "View", "Go"},
            true};
    return Layout{{760, 475}, 158, 15, {"Dosya"}, {"File", "Edit"}, true};
}

const Layout& Demo::layout() {
    static const Layout chosen = layoutFor(demoEnvironment("VELKA_DEMO_LAYOUT"));
    return chosen;
}

bool Demo::lite() {
    static const bool chosen = liteFor(demoEnvironment("VELKA_DEMO_SCENARIO"));
    return chosen;
}

bool Demo::turkish() {
    return !app::L10n::isEnglish();
}

}  // namespace demo
