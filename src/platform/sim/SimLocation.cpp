/*
 * Answers permission, location and geocoding requests from values set beforehand. Each call
 * updates its counter, record or status at once, then posts the answer to the loop, so callers
 * hear nothing before their own call returns. Tasks that use this object's subjects carry a weak
 * reference to alive_ and do nothing once the object is gone.
 */
#include "platform/sim/SimLocation.h"

namespace platform {

void SimLocation::setAuthorization(LocationAuthorization status) {
    status_ = status;
    std::weak_ptr<bool> alive = alive_;
    // The status is captured by value, so two changes in one turn publish both values in order,
    // although status_ already holds the second.
    loop_.post([this, alive, status] {
        if (alive.lock()) changes_.send(status);
    });
}

void SimLocation::requestWhenInUseAuthorization() {
    ++prompts_;
    // An answer counts only while the status is undecided; later requests raise the prompt count
    // and change nothing.
    if (status_ == LocationAuthorization::notDetermined && promptAnswer)
        setAuthorization(*promptAnswer);
}

void SimLocation::requestLocation() {
    ++requests_;
    std::weak_ptr<bool> alive = alive_;
    // Permission is judged at the time of the request, while `here` and `failureText` are read
    // when the task runs.
    const bool allowed = status_ == LocationAuthorization::authorizedAlways ||
                         status_ == LocationAuthorization::authorizedWhenInUse;
    loop_.post([this, alive, allowed] {
        if (!alive.lock()) return;
        if (allowed && here)
            locations_.send({*here});
        else
            failures_.send(allowed ? failureText : std::string("Konum izni yok"));
    });
}

std::vector<SimControlEvent> SimLocation::controlEvents() {
    // Static because the handler uses the table after this function has returned.
    static const std::pair<std::string_view, LocationAuthorization> names[] = {
        {"notDetermined", LocationAuthorization::notDetermined},
        {"restricted", LocationAuthorization::restricted},
        {"denied", LocationAuthorization::denied},
        {"authorizedAlways", LocationAuthorization::authorizedAlways},
        {"authorizedWhenInUse", LocationAuthorization::authorizedWhenInUse}};
    auto named = [](const char* field, const std::string& text) {
        return simfield::choice(field, text, names);
    };
    return {
        {"locationAccess",
         "the location permission: {\"status\" (\"notDetermined\", \"restricted\", \"denied\", "
         "\"authorizedAlways\", \"authorizedWhenInUse\"), \"answer\" (how the location question "
         "is answered: one of those but notDetermined, or null: nobody answers it)}",
         [this, named](const nlohmann::json& request) -> nlohmann::json {
             // Both fields are checked before either is applied, so a bad answer leaves the status
             // unchanged.
             std::optional<LocationAuthorization> status;
             if (auto text = simfield::optionalString(request, "status"))
                 status = named("status", *text);
             const nlohmann::json* answer = simfield::find(request, "answer");
             std::optional<LocationAuthorization> answered;
             if (answer && !answer->is_null()) {
                 if (!answer->is_string()) simfield::reject("answer", "a permission or null");
                 answered = named("answer", answer->get<std::string>());
                 if (*answered == LocationAuthorization::notDetermined)
                     simfield::reject("answer", "a permission the question gives, or null");
             }
             if (status) setAuthorization(*status);
             // A missing answer keeps the earlier one; null clears it, which leaves the prompt
             // open.
             if (answer) promptAnswer = answered;
             return nullptr;
         }}};
}

void SimLocation::geocode(const std::string& address, Geocoded done) {
    geocoded_.push_back(address);
    std::optional<Placemark> found;
    if (auto it = places_.find(address); it != places_.end()) found = it->second;
    // Captures no part of this object, so it needs no alive_ check. The place is looked up before
    // posting, by exact address.
    loop_.post([done = std::move(done), found] { done(found); });
}

// Ignores the coordinate: any position gives the placemark from setReverse, or none.
void SimLocation::reverseGeocode(Coordinate, const std::string& locale, Geocoded done) {
    reverseLocales_.push_back(locale);
    loop_.post([done = std::move(done), found = reverse_] { done(found); });
}

}  // namespace platform
