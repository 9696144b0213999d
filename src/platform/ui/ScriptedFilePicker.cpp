/*
 * Plays a file picker from preset state: permission comes from a flag, files from a queue. Answers
 * are posted to the main thread dispatcher instead of being called directly. While holding, a
 * picking stays open until Release or Cancel.
 */
#include "platform/ui/FilePicker.h"

#include "platform/core/Task.h"

namespace ob {

void ScriptedFilePicker::RequestReadPermission(std::function<void(bool granted)> answer) {
    ++permissionRequests;
    const bool granted = grantOnRequest;
    readGranted = granted;
    MainThreadDispatcher::Post([granted, answer = std::move(answer)] { answer(granted); });
}

void ScriptedFilePicker::PickFile(std::string extension, std::function<void(std::filesystem::path)> answer) {
    if (showing) {
        // A second request gets an empty path and leaves the pending one alone.
        MainThreadDispatcher::Post([answer = std::move(answer)] { answer({}); });
        return;
    }
    ++pickings;
    lastExtension = std::move(extension);
    showing = true;
    pending = std::move(answer);
    if (!holding) {
        Release();
    }
}

void ScriptedFilePicker::Release() {
    if (!showing) {
        return;
    }
    std::filesystem::path file;
    // With nothing queued the path stays empty, the same answer Cancel gives.
    if (!queued.empty()) {
        file = std::move(queued.front());
        queued.pop_front();
    }
    Finish(std::move(file));
}

void ScriptedFilePicker::Cancel() {
    if (showing) {
        Finish({});
    }
}

void ScriptedFilePicker::Finish(std::filesystem::path file) {
    showing = false;
    MainThreadDispatcher::Post([answer = std::move(pending), file = std::move(file)] { answer(file); });
    pending = nullptr;
}

} // namespace ob
