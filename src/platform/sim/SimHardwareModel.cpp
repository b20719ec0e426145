/*
 * Holds a fixed table of models and picks one by id.
 */
#include "platform/sim/SimHardwareModel.h"

namespace platform {

// Built once and never changed, so the references and pointers handed out by the other functions
// stay valid.
const std::vector<SimHardwareModel>& SimHardwareModel::all() {
    static const std::vector<SimHardwareModel> models = {
        {"Mac14,9", "14-inch laptop", 185, 32, true, {1512, 982}, 2},
        {"Mac14,10", "16-inch laptop", 185, 32, true, {1728, 1117}, 2},
        {"Mac14,13", "desktop", 0, 0, false, {2560, 1440}, 2, "Mac Studio", false},
    };
    return models;
}

const SimHardwareModel& SimHardwareModel::defaultModel() {
    // The table's order matters: its first entry is the default.
    return all().front();
}

// Ids must match exactly; null means there is no such model.
const SimHardwareModel* SimHardwareModel::find(std::string_view id) {
    for (const auto& model : all())
        if (model.id == id) return &model;
    return nullptr;
}

const SimHardwareModel& SimHardwareModel::fromEnvironment(const EnvironmentLookup& environment) {
    if (auto id = environment(environmentVariable))
        if (const auto* model = find(*id)) return *model;
    return defaultModel();
}

}  // namespace platform
