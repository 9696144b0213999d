#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "services/CurrentState.h"

#include <memory>
#include <string>
#include <string_view>

namespace ob {
class Button;
class Scene;
class Text;
class Transform;
struct Sprite;
} // namespace ob

// The menu's version status: fetches the server's version list "OblimarVersions.json" and shows
// on a button whether this build is the latest stable one, a testing build or outdated, as a text
// in the settings language and an icon, retrying until it has an answer: at once when the device
// comes back online, every RetrySeconds of real time while it stays online.
//
// The list is a JSON object with a platform object ("iOS" on the other mobile platform, "Android"
// everywhere else) holding the arrays "StableVersions" and "TestingVersions" of version strings;
// both must be arrays, other keys are ignored, and a build matches by exact text.
class VersionCheck final : public ob::Behaviour {
    OB_COMPONENT(VersionCheck)

    // The status shown.
    enum class Status { Connecting, Error, Latest, Testing, Outdated };

    static constexpr int TimeoutSeconds = 10;    // request time-out of one fetch
    static constexpr float RetrySeconds = 30.0f; // real time between checks while online
    static constexpr float LookSeconds = 1.0f;   // real time between looks at the online flag
    static constexpr std::string_view ListFile = "OblimarVersions.json";

    // The list's full address; a setting (ServiceEndpoints points it at a server root).
    static inline std::string linkVersions = "https://halvane.com/OblimarVersions.json";

    // ---- scene parts ----
    ob::Ref<ob::Button> UpdatesBtn;                     // the status button; its image shows the icon
    std::shared_ptr<const ob::Sprite> Good;             // latest
    std::shared_ptr<const ob::Sprite> Bad;              // no valid answer, outdated
    std::shared_ptr<const ob::Sprite> TestSprite;       // testing build
    std::shared_ptr<const ob::Sprite> ConnectingSprite; // fetching
    ob::Ref<ob::Text> versionDisplay;                   // the status text; an Animator beside it opens the details

    // ---- running ----
    CurrentState currentState; // made fresh when the component wakes

    // One fetch of the list; shows the connecting status, then the answer or the error.
    ob::Routine CheckVersion();
    // CheckVersion until a valid answer came (see the class comment).
    ob::Routine CheckVersionUntilConnected();
    // Shows the status again in the current language (the settings screen calls it).
    void UpdateLanguage();
    void HandleVersionResponse();
    void HandleConnectionError();
    void UpdateConnectionStatus();
    // Writes the text of the settings language and puts the icon on UpdatesBtn's image.
    void UpdateUI(std::string_view messageRU, const std::shared_ptr<const ob::Sprite>& sprite,
                  std::string_view messageEN);
    // The status button's handler: plays "Open" on the status text's animator.
    void SeeVersionDetails();

    // The status shown last (Connecting before anything was shown).
    Status CurrentStatus() const { return shownStatus; }
    // "connecting", "error", "latest", "testing" or "outdated".
    static std::string_view StatusName(Status status);

    // The platform object read from the list.
    static std::string_view PlatformKey();

    // A status button with its text under `parent` (a menu's canvas) carrying a VersionCheck with
    // the four icons (drawn by code) and the details animator; the button opens the details.
    static VersionCheck* BuildStatus(ob::Transform& parent);
    // Puts the status on a menu scene built by code: under its root object "Canvas", drawn below
    // the canvas's last child (the fade-in cover). Nothing without that canvas.
    static VersionCheck* AddToMenu(ob::Scene& scene);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static constexpr std::string_view ConnectingRu = "Подключение к серверу...";
    static constexpr std::string_view ConnectingEn = "Connecting to the server...";
    static constexpr std::string_view ErrorRu = "Ошибка подключения к серверу";
    static constexpr std::string_view ErrorEn = "Server connection error";
    static constexpr std::string_view LatestRu = "Установлена последняя версия игры";
    static constexpr std::string_view LatestEn = "Latest version of the game is installed";
    static constexpr std::string_view TestingRu = "Установлена тестовая версия игры";
    static constexpr std::string_view TestingEn = "Test version of the game installed";
    static constexpr std::string_view OutdatedAndroidRu = "Обновите игру в Google Play";
    static constexpr std::string_view OutdatedAndroidEn = "Update the game on Google Play";
    static constexpr std::string_view OutdatedIosRu = "Обновите игру в App Store";
    static constexpr std::string_view OutdatedIosEn = "Update the game on App Store";

private:
    void Show(Status status);
    Status shownStatus = Status::Connecting; // what UpdateUI showed last
};
