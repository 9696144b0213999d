#include "content/OblimarLogic.h"

#include "content/OblimarHud.h"
#include "content/OblimarMenu.h"
#include "content/OblimarTuningPanel.h"
#include "core/AdsInGame.h"
#include "core/GoMenu.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/input/InGameCheckKeyboard.h"
#include "vehicle/input/Tavik_TouchControls.h"

void OblimarLogic::Register() {
    if (ob::Resources::Exists(ResourcePath)) {
        return;
    }
    ob::Resources::Register<ob::Prefab>(ResourcePath, [] {
        auto logic = std::make_shared<ob::Prefab>(RootName);
        logic->Root()->AddComponent<OblimarLogicBuilder>();
        return logic;
    });
}

std::shared_ptr<ob::Prefab> OblimarLogic::Template() {
    Register();
    return ob::Resources::Load<ob::Prefab>(ResourcePath);
}

void OblimarLogic::Build(ob::GameObject& root) {
    ob::Transform* at = root.GetTransform();
    ob::GameObject* controller = ob::GameObject::Create("GameController", at);
    controller->SetTag("GameController");
    // The menu first: the bootstrap looks for it on its object when it wakes.
    OblimarMenu::Build(*controller);
    controller->AddComponent<AdsInGame>();
    auto* bootstrap = controller->AddComponent<GoMenu>();
    // Its own object, made after the bootstrap's: it wakes once the stored control mode is applied
    // and, outside keyboard mode, removes itself.
    ob::GameObject::Create("KeyboardWatch", at)->AddComponent<InGameCheckKeyboard>();

    // The pointer events of the touch controls go through the interface's event system.
    ob::UISystem::Get();
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Touch Controls Canvas", {1920.0f, 1080.0f}, 0.5f, 10, at);
    // The touch controls are the HUD's controller panel, shown and hidden with it.
    ob::RectTransform* controllerButtons =
        ob::DefaultControls::CreateUIObject("ControllerButtons", canvas->GetTransform());
    controllerButtons->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    controllerButtons->SetSizeDelta({0.0f, 0.0f});
    Tavik_TouchControls::Build(*controllerButtons->GetGameObject());
    // Before the camera, so that the scene manager finds the HUD when it wakes.
    OblimarHud::Build(*canvas, *controllerButtons->GetGameObject(), bootstrap);
    OblimarTuningPanel::Build(*canvas, *controller);

    Tavik_Camera::CreateRig(at);

    if (FreeCamManagerBase::BuildOccupantPanel) {
        FreeCamManagerBase::BuildOccupantPanel(*canvas->GetTransform());
    }
    // The occupant panel picks cars through the free camera's taps. The free camera itself is still
    // to come, so its manager stands on its own object, where the vehicle camera does not look for it.
    if (ob::ComponentRegistry::Find("FreeCamManager") != nullptr) {
        ob::GameObject::Create("Car Picking", at)->AddComponentByName("FreeCamManager");
    }
}

void OblimarLogicBuilder::Awake() {
    if (built) {
        return;
    }
    built = true;
    ob::GameObject* root = GetGameObject();
    root->SetActive(false);
    OblimarLogic::Build(*root);
    root->SetActive(true);
}
