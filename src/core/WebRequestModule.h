#pragma once

#include "platform/core/Engine.h"

// Polls the process-wide HTTP client at the start of every frame, before any script or routine
// reads a request, so that WebRequestPolicy sees each frame's progress. Add one to the engine.
class WebRequestModule final : public ob::EngineModule {
public:
    void OnFrameStart() override;
};
