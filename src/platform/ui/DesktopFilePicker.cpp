/*
 * Lets the user choose a file with one extension from an on-screen folder browser, and also holds
 * the installed FilePicker. PickFile stores the callback, builds the overlay and calls Show, which
 * fills the list for one folder. Row clicks go to Open, which shows another folder or ends in
 * Finish. Finish removes the overlay, clears the state and posts the answer to the main thread,
 * with an empty path meaning that nothing was chosen. One request is served at a time.
 */
#include "platform/ui/DesktopFilePicker.h"

#include "platform/core/GameObject.h"
#include "platform/core/Task.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/HorizontalOrVerticalLayoutGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

namespace ob {
namespace {

namespace fs = std::filesystem;

// Measured in canvas units for a 1920×1080 reference: a 960×540 window scales by 0.5 and shows
// rows 28 pixels high.
constexpr float RowHeight = 56.0f;
constexpr int RowFontSize = 28;
constexpr int TitleFontSize = 32;
const Color PanelColour{0.06f, 0.07f, 0.09f, 0.97f};

std::unique_ptr<FilePicker>& Installed() {
    // A function-local static is built on first use, so it does not depend on the initialisation
    // order of other globals.
    static std::unique_ptr<FilePicker> picker;
    return picker;
}

fs::path Home() {
    const char* home = std::getenv("HOME");
    // A relative or unset HOME is not usable as a starting folder, so the temporary directory
    // stands in.
    return home != nullptr && home[0] == '/' ? fs::path(home) : fs::temp_directory_path();
}

std::string Lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Places a rectangle by fractions of its parent: 0.1 to 0.9 across a 1920 wide canvas is 1536
// wide.
void Fill(RectTransform* rect, Vector2 min, Vector2 max) {
    rect->SetAnchors(min, max);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

} // namespace

FilePicker& FilePicker::Current() {
    if (!Installed()) {
        Installed() = std::make_unique<DesktopFilePicker>();
    }
    return *Installed();
}

// Destroys the previous picker, so references obtained from Current must not be kept across this
// call. Passing null makes the next Current create the desktop picker again.
void FilePicker::Install(std::unique_ptr<FilePicker> picker) { Installed() = std::move(picker); }

DesktopFilePicker::~DesktopFilePicker() {
    // The overlay's buttons hold handlers that capture this, so they must not outlive the picker.
    if (root) {
        DestroyImmediate(root.Get());
    }
}

void DesktopFilePicker::RequestReadPermission(std::function<void(bool granted)> reply) {
    MainThreadDispatcher::Post([reply = std::move(reply)] { reply(true); });
}

void DesktopFilePicker::PickFile(std::string wanted, std::function<void(fs::path)> reply) {
    // A second request is answered with an empty path and leaves the open one, with its callback,
    // untouched.
    if (IsShowing()) {
        MainThreadDispatcher::Post([reply = std::move(reply)] { reply({}); });
        return;
    }
    // The caller passes the extension without a dot; it is added because path::extension returns
    // one, so "ZIP" becomes ".zip".
    extension = "." + Lower(std::move(wanted));
    answer = std::move(reply);

    Canvas* canvas = DefaultControls::CreateCanvas("FilePicker", {1920.0f, 1080.0f}, 0.5f, SortingOrder);
    root = canvas->GetGameObject();
    // A scene change under an open picker must not leave its answer unsent.
    DontDestroyOnLoad(root.Get());
    Image* panel = DefaultControls::CreateImage(canvas->GetTransform(), "Panel", PanelColour);
    Fill(panel->GetRectTransform(), {0.1f, 0.08f}, {0.9f, 0.92f});
    Transform* frame = panel->GetTransform();

    Text* heading = DefaultControls::CreateText(frame, "", TitleFontSize, "Folder");
    heading->SetColor(Color::White());
    heading->SetAlignment(TextAnchor::MiddleLeft);
    Fill(heading->GetRectTransform(), {0.02f, 0.9f}, {0.7f, 0.98f});
    title = heading;

    Button* up = DefaultControls::CreateButton(frame, "Up", "Up");
    Fill(up->GetGameObject()->GetComponent<RectTransform>(), {0.72f, 0.9f}, {0.85f, 0.98f});
    Button* cancel = DefaultControls::CreateButton(frame, "Cancel", "Cancel");
    Fill(cancel->GetGameObject()->GetComponent<RectTransform>(), {0.86f, 0.9f}, {0.98f, 0.98f});
    up->onClick.Connect([this] { Up(); });
    cancel->onClick.Connect([this] { Cancel(); });

    ScrollRect* scroll = DefaultControls::CreateScrollView(frame, "Rows");
    Fill(scroll->GetGameObject()->GetComponent<RectTransform>(), {0.02f, 0.02f}, {0.98f, 0.88f});
    scroll->horizontal = false;
    RectTransform* content = scroll->content.Get();
    auto* layout = content->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    layout->SetChildControlHeight(true);
    layout->SetChildControlWidth(true);
    // Rows keep their preferred height instead of sharing spare space, and the fitter sizes the
    // content to their total, so the scroll range follows the number of rows.
    layout->SetChildForceExpandHeight(false);
    auto* fitter = content->GetGameObject()->AddComponent<ContentSizeFitter>();
    fitter->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    list = content->GetTransform();

    // Comes last because Show builds rows only once list is set.
    Show(DownloadFolder());
}

void DesktopFilePicker::Show(const fs::path& shown) {
    folder = shown;
    rows.clear();
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    std::error_code code;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the user still sees its path and can go up.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        const std::string name = entry.path().filename().string();
        // Names starting with a dot are hidden files by Unix convention.
        if (name.empty() || name.front() == '.') {
            continue;
        }
        if (entry.is_directory(code)) {
            folders.push_back(entry.path());
        } else if (entry.is_regular_file(code) && Lower(entry.path().extension().string()) == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    rows = folders;
    rows.insert(rows.end(), files.begin(), files.end());
    // Cutting after folders and files are joined drops files first, from the end of their sorted
    // order.
    if (rows.size() > MaximumRows) {
        rows.resize(MaximumRows);
    }

    if (title) {
        title->SetText(folder.string());
    }
    if (!list) {
        return;
    }
    for (Transform* child : list->Children()) {
        // Show can run from the click handler of one of these rows; DestroyImmediate here would
        // free that handler while it is still executing.
        Destroy(child->GetGameObject());
    }
    for (const fs::path& row : rows) {
        const bool isFolder = fs::is_directory(row, code);
        Button* button = DefaultControls::CreateButton(list.Get(), (isFolder ? "[ ] " : "") + row.filename().string(),
                                                       row.filename().string());
        button->GetGameObject()->AddComponent<LayoutElement>()->SetPreferredHeight(RowHeight);
        if (Text* label = button->GetGameObject()->GetComponentInChildren<Text>(true)) {
            label->SetFontSize(RowFontSize);
            // File names are shown literally, even when they contain something like a formatting
            // tag.
            label->SetSupportRichText(false);
            label->SetAlignment(TextAnchor::MiddleLeft);
        }
        // The path is captured by value, since the next Show clears rows.
        button->onClick.Connect([this, row] { Open(row); });
    }
}

void DesktopFilePicker::Open(const fs::path& path) {
    std::error_code code;
    // The type is checked again because the disk may have changed since the listing; an entry that
    // has vanished is ignored.
    if (fs::is_directory(path, code)) {
        Show(path);
    } else if (fs::is_regular_file(path, code)) {
        Finish(path);
    }
}

void DesktopFilePicker::Up() {
    // The parent of "/" is "/" itself, so the second test stops at the root.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        Show(folder.parent_path());
    }
}

void DesktopFilePicker::Cancel() {
    if (IsShowing()) {
        Finish({});
    }
}

void DesktopFilePicker::Finish(fs::path file) {
    if (root) {
        Destroy(root.Get());
    }
    root = Ref<GameObject>();
    title = Ref<Text>();
    list = Ref<Transform>();
    // State is cleared before the reply is posted, so the callback can call PickFile again. The
    // explicit null is needed because a moved-from std::function has an unspecified value.
    auto reply = std::move(answer);
    answer = nullptr;
    MainThreadDispatcher::Post([reply = std::move(reply), file = std::move(file)] { reply(file); });
}

fs::path DesktopFilePicker::DownloadFolder() {
    const fs::path home = Home();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path configFolder = config != nullptr && config[0] == '/' ? fs::path(config) : home / ".config";
    std::ifstream dirs(configFolder / "user-dirs.dirs");
    constexpr std::string_view Key = "XDG_DOWNLOAD_DIR=";
    std::string line;
    fs::path found;
    // A missing file ends the loop at once. There is no break, so the last usable entry wins;
    // commented lines fail the key test.
    while (std::getline(dirs, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, Key.size(), Key) != 0) {
            continue;
        }
        std::string value = line.substr(start + Key.size());
        if (value.size() < 2 || value.front() != '"' || value.find('"', 1) == std::string::npos) {
            continue;
        }
        value = value.substr(1, value.find('"', 1) - 1);
        if (value == "$HOME") {
            found = home;
        } else if (value.starts_with("$HOME/")) {
            // Skips the six characters of "$HOME/": with home /home/u, "$HOME/Files" gives
            // /home/u/Files. Leaving the slash in would make the right side absolute and replace
            // home.
            found = home / value.substr(6);
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    std::error_code code;
    // A configured folder that does not exist is passed over for Downloads, then for the home
    // folder.
    if (!found.empty() && fs::is_directory(found, code)) {
        return found;
    }
    if (fs::is_directory(home / "Downloads", code)) {
        return home / "Downloads";
    }
    return home;
}

} // namespace ob
