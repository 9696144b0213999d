/*
 * Runs the waiting callbacks once on completion, and later ones immediately.
 */
#include "platform/core/AsyncOperation.h"

namespace ob {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (done) {
        callback(*this);
    } else {
        completed.push_back(std::move(callback));
    }
}

void AsyncOperation::Complete() {
    if (done) {
        return;
    }
    progress = 1.0f;
    done = true;
    // Since done is already set, a callback that registers another runs it directly and leaves
    // this list unchanged.
    auto callbacks = std::move(completed);
    completed.clear();
    for (auto& callback : callbacks) {
        callback(*this);
    }
}

} // namespace ob
