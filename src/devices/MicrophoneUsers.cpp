/*
 * Keeps the last report apart from the use shown, so letting go of the last held reason brings
 * that report back without a new one.
 */
#include "devices/MicrophoneUsers.h"

namespace devices {

void MicrophoneUseStore::report(MicrophoneUse use) {
    reported_ = std::move(use);
    publish();
}

void MicrophoneUseStore::ignore(const std::string& reason, bool on) {
    const bool changed = on ? ignored_.insert(reason).second : ignored_.erase(reason) > 0;
    if (changed) publish();
}

void MicrophoneUseStore::publish() {
    MicrophoneUse next = ignored_.empty() ? reported_ : MicrophoneUse{};
    if (next != *shown_) shown_ = std::move(next);
}

}  // namespace devices
