/*
 * Hands out recognisers whose tasks stay idle until `deliver` passes them a text, or a backend's
 * recogniser for an on-device locale. `recognize` appends a task to the owner's list and returns a
 * handle that can mark it ended; `deliver` searches that list from the newest. The owner's mutex
 * guards the list, the count and each task's `ended` flag. Recognisers and handles point into the
 * owner, so it must outlive them.
 */
#include "platform/sim/SimSpeechRecognition.h"

#include <thread>

namespace platform {

// `ended` is set by a cancel or a final delivery and is not cleared again. The task stays in the
// owner's list afterwards, so `lastRequest` still finds it.
struct SimSpeechRecognition::Task {
    std::shared_ptr<SpeechRequest> request;
    SpeechRecognizer::ResultHandler handler;
    bool ended = false;
};

class SimSpeechRecognizer : public SpeechRecognizer {
public:
    SimSpeechRecognizer(SimSpeechRecognition& owner, bool onDevice)
        : owner_(owner), onDevice_(onDevice) {}
    bool supportsOnDeviceRecognition() const override { return onDevice_; }
    std::unique_ptr<SpeechTask> recognize(std::shared_ptr<SpeechRequest> request,
                                          ResultHandler handler) override {
        auto task = std::make_shared<SimSpeechRecognition::Task>();
        task->request = std::move(request);
        task->handler = std::move(handler);
        std::lock_guard lock(owner_.mutex_);
        owner_.tasks_.push_back(task);
        ++owner_.started_;
        struct Handle : SpeechTask {
            std::weak_ptr<SimSpeechRecognition::Task> task;
            std::mutex* mutex;
            void cancel() override {
                std::lock_guard lock(*mutex);
                if (auto t = task.lock()) t->ended = true;
            }
        };
        auto handle = std::make_unique<Handle>();
        handle->task = task;
        handle->mutex = &owner_.mutex_;
        return handle;
    }

private:
    SimSpeechRecognition& owner_;
    bool onDevice_;
};

SimSpeechRecognition::SimSpeechRecognition() = default;
SimSpeechRecognition::~SimSpeechRecognition() = default;

// The join means the answer has run to its end before this returns, so the callback must not wait
// for the calling thread or for a lock it holds.
void SimSpeechRecognition::requestAuthorization(
    std::function<void(SpeechAuthorization)> answer) {
    // The platform answers on a thread of its own.
    std::thread([answer = std::move(answer), status = authorization] { answer(status); }).join();
}

void SimSpeechRecognition::prepare(std::function<void()> ready) {
    if (backend) backend->prepare(std::move(ready));
    else ready();
}

// A locale in both sets counts as on-device. When the backend has no recogniser for an on-device
// locale, a simulated one takes its place; `serverOnly` locales are not offered to the backend.
std::unique_ptr<SpeechRecognizer> SimSpeechRecognition::recognizer(const std::string& locale) {
    if (backend && onDevice.count(locale)) {
        if (auto real = backend->recognizer(locale)) return real;
    }
    if (onDevice.count(locale)) return std::make_unique<SimSpeechRecognizer>(*this, true);
    if (serverOnly.count(locale)) return std::make_unique<SimSpeechRecognizer>(*this, false);
    return nullptr;
}

std::vector<std::string> SimSpeechRecognition::supportedLocales() const {
    std::vector<std::string> all(onDevice.begin(), onDevice.end());
    all.insert(all.end(), serverOnly.begin(), serverOnly.end());
    return all;
}

bool SimSpeechRecognition::deliver(const std::string& text, bool ended) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard lock(mutex_);
        // With tasks A, B and C started in that order and C cancelled, the text goes to B.
        for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
            if (!(*it)->ended) {
                task = *it;
                break;
            }
        if (!task) return false;
        if (ended) task->ended = true;
    }
    // Called with the mutex released, because the handler may start or cancel a task, and both
    // lock it again.
    task->handler(text, ended);
    return true;
}

int SimSpeechRecognition::tasksStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::shared_ptr<SpeechRequest> SimSpeechRecognition::lastRequest() const {
    std::lock_guard lock(mutex_);
    return tasks_.empty() ? nullptr : tasks_.back()->request;
}

}  // namespace platform
