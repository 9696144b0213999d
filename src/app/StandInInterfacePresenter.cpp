#include "app/StandInInterfacePresenter.h"

#include "core/StandInUI.h"

#include <SDL.h>

#include <vector>

namespace ob::app {

void DrawStandInInterface(SDL_Renderer* renderer) {
    if (renderer == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) {
        return;
    }
    UIDrawList list;
    StandInCanvas::BuildDrawList(list, static_cast<float>(width), static_cast<float>(height));
    if (list.vertices.empty()) {
        return;
    }
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(list.vertices.size());
    for (const UIVertex& v : list.vertices) {
        vertices.push_back({{v.position.x, v.position.y}, {v.r, v.g, v.b, v.a}, {v.uv.x, v.uv.y}});
    }
    // SDL_RenderGeometry reads int indices, so the list's own are converted once and the commands
    // below share the copy.
    std::vector<int> indices(list.indices.begin(), list.indices.end());
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (const UIDrawCommand& command : list.commands) {
        SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                           indices.data() + command.firstIndex, static_cast<int>(command.indexCount));
    }
}

} // namespace ob::app
