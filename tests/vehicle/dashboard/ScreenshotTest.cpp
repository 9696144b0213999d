/*
 * Follows a screenshot from the button press, through gallery permission, capture and saving, to
 * the message in the status box. A press changes the HUD at once, the picture is read at the end
 * of the frame, and the HUD is then put back as it was. Tests with FakeGallery decide the answers
 * themselves, while those with DesktopGallery write real files below a temporary home folder. Two
 * tests call the desktop folder lookup and the file saving directly. Language matters here, as it
 * chooses both the message and the album name.
 */
#include "DashboardFixture.h"

#include "platform/render/ImageCodec.h"
#include "platform/render/RenderSystem.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace {

using Type = Tavik_UIDashboardButton::ButtonType;

using ob::test::ScopedEnv;

// Returns the whole file as bytes, or an empty vector when it cannot be opened, so a caller that
// needs the file must check for empty.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A HUD with a group the picture leaves out, a group that ignores its parents outside pictures, a
// watermark, the HUD-hiding button and the screenshot button, on a renderer without a window.
struct ScreenshotFixture : DashboardFixture {
    ob::CanvasGroup* hud = nullptr;
    ob::CanvasGroup* ignoring = nullptr;
    ob::GameObject* watermark = nullptr;
    invisibleButton* hider = nullptr;
    ob::GameObject* hiddenControls = nullptr;
    Tavik_UIDashboardButton* button = nullptr;
    FakeGallery* gallery = nullptr;

    // With false no fake is installed and gallery stays null; the button then uses the desktop
    // gallery.
    explicit ScreenshotFixture(bool fakeGallery = true) {
        engine.AddModule(std::make_unique<ob::RenderSystem>());
        if (fakeGallery) {
            auto fake = std::make_unique<FakeGallery>();
            // The platform takes ownership below, so this pointer is only for looking in and is
            // valid until the fixture's destructor uninstalls the fake.
            gallery = fake.get();
            ob::DevicePlatform::Install(std::move(fake));
        }
        // Stored before the buttons are made, because the screenshot button hides itself at its
        // start unless its choice is 1.
        ob::Prefs::SetInt(Tavik_UIDashboardButton::ScreenButtonKey, 1);
        ob::Prefs::SetInt(invisibleButton::OfferedKey, 1);
        hud = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Gauges")
                  ->GetGameObject()
                  ->AddComponent<ob::CanvasGroup>();
        ignoring = ob::DefaultControls::CreateImage(hud->GetTransform(), "Lamps")
                       ->GetGameObject()
                       ->AddComponent<ob::CanvasGroup>();
        // This group sits inside hud but ignores its alpha, so fading hud alone would leave it in
        // the picture. The capture has to turn this flag off for a moment.
        ignoring->ignoreParentGroups = true;
        watermark = ob::DefaultControls::CreateText(canvas->GetTransform(), "Oblimar")->GetGameObject();
        watermark->SetActive(false);
        hiddenControls = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Controls")->GetGameObject();
        hider = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Hide HUD")
                    ->GetGameObject()
                    ->AddComponent<invisibleButton>();
        hider->objtodisable.emplace_back(hiddenControls);
        button = Button(Type::TakeScreen);
        button->canvasToDisable.emplace_back(hud);
        button->canvasToEnableIgnore.emplace_back(ignoring);
        button->watermark = watermark;
        button->InvisibleButton = hider;
        // Starts the new buttons before a test presses them.
        Frames(1);
    }
};

TEST(ScreenshotTest, APictureLeavesTheHudOutAndPutsItBackAsThePlayerHadIt) {
    for (bool playerHidTheHud : {false, true}) {
        ScreenshotFixture f;
        if (playerHidTheHud) {
            // After this press hide is false: the flag is false while the HUD is hidden and true
            // while it is shown.
            f.hider->OnClicked();
            ASSERT_FALSE(f.hider->hide);
            // A value that is neither 1 nor the picture's alpha, so the check after the frame
            // proves that the player's own value came back.
            f.hud->alpha = 0.5f;
        }
        const float before = f.hud->alpha;
        // The press alone changes the HUD; the next checks run before a frame has passed.
        f.button->OnClicked();
        EXPECT_FLOAT_EQ(f.hud->alpha, Tavik_UIDashboardButton::ScreenshotHiddenAlpha) << playerHidTheHud;
        EXPECT_FALSE(f.ignoring->ignoreParentGroups);
        EXPECT_TRUE(f.watermark->ActiveSelf());
        EXPECT_EQ(f.hider->GetGameObject()->ActiveSelf(), !playerHidTheHud) << "the hiding button leaves a hidden HUD";
        EXPECT_TRUE(f.gallery->saves.empty()) << "read at the end of the frame";

        f.Frames(1);
        EXPECT_FLOAT_EQ(f.hud->alpha, playerHidTheHud ? before : 1.0f) << playerHidTheHud;
        EXPECT_TRUE(f.ignoring->ignoreParentGroups);
        EXPECT_FALSE(f.watermark->ActiveSelf());
        EXPECT_TRUE(f.hider->GetGameObject()->ActiveSelf());
        // The controls get a CanvasGroup only when the hiding button has been used, so its absence
        // shows that the picture did not hide them by that route.
        const ob::CanvasGroup* controlsFader = f.hiddenControls->GetComponent<ob::CanvasGroup>();
        EXPECT_EQ(controlsFader == nullptr, !playerHidTheHud) << "a HUD the player hid stays hidden";
        EXPECT_EQ(f.hider->hide, !playerHidTheHud);

        // Stops the test here if nothing was saved, since the lines below index the first save.
        ASSERT_EQ(f.gallery->saves.size(), 1u);
        EXPECT_EQ(f.gallery->saves[0].album, "Облимар");
        EXPECT_EQ(f.gallery->saves[0].fileName, "oblimarScreen.png");
        ob::DecodedImage image;
        std::string error;
        ASSERT_TRUE(ob::ImageCodec::DecodePng(f.gallery->saves[0].png, image, error)) << error;
        // The size of the picture that the renderer gives without a window.
        EXPECT_EQ(image.width, 1280);
        EXPECT_EQ(image.height, 720);
        EXPECT_EQ(image.rgba[3], 255) << "the screen's colour alone";
        // The status message comes from the gallery's answer, not from the capture, so the text is
        // read only after this call.
        f.gallery->AnswerSave(0, true);
        EXPECT_EQ(f.statusText->GetText(), "скриншот сохранен в галерее");
    }
}

TEST(ScreenshotTest, ARefusedPermissionOrAFailedSaveShowsItsMessageAndNothingIsRetried) {
    {
        // Each block has its own fixture, so the HUD, gallery and message of one are gone before
        // the next begins.
        ScreenshotFixture f;
        GameState::Settings().Language = "EN";
        f.gallery->permission = false;
        f.button->OnClicked();
        ASSERT_EQ(f.gallery->permissionRequests.size(), 1u);
        f.Frames(1);
        EXPECT_FLOAT_EQ(f.hud->alpha, 1.0f) << "no capture before the answer";
        f.gallery->permissionRequests[0](false);
        EXPECT_EQ(f.statusText->GetText(), "Give permission to the gallery in settings");
        // Several frames, to show that a refusal leads neither to a capture nor to a second
        // request.
        f.Frames(3);
        EXPECT_TRUE(f.gallery->saves.empty());
        EXPECT_EQ(f.gallery->permissionRequests.size(), 1u);
    }
    {
        ScreenshotFixture f;
        GameState::Settings().Language = "EN";
        f.gallery->permission = false;
        f.button->OnClicked();
        // The grant starts the capture inside the callback: the HUD is faded before a frame runs,
        // and the save follows at the end of the next one.
        f.gallery->permissionRequests[0](true);
        EXPECT_FLOAT_EQ(f.hud->alpha, Tavik_UIDashboardButton::ScreenshotHiddenAlpha) << "a grant starts the capture";
        f.Frames(1);
        ASSERT_EQ(f.gallery->saves.size(), 1u);
        EXPECT_EQ(f.gallery->saves[0].album, "Oblimar");
        f.gallery->AnswerSave(0, false);
        EXPECT_EQ(f.statusText->GetText(), "Error saving screenshot");
        f.Frames(3);
        EXPECT_EQ(f.gallery->saves.size(), 1u);
    }
    {
        // The answer comes after the button is gone: nothing is touched.
        ScreenshotFixture f;
        f.gallery->permission = false;
        f.button->OnClicked();
        // The gallery still holds the callback, which therefore outlives the button it was made
        // for.
        ob::DestroyImmediate(f.button->GetGameObject());
        f.gallery->permissionRequests[0](true);
        f.Frames(2);
        EXPECT_TRUE(f.gallery->saves.empty());
        EXPECT_FLOAT_EQ(f.hud->alpha, 1.0f);
    }
}

TEST(ScreenshotTest, APictureCutShortPutsTheHudBackAndASecondPressWaitsForTheFirst) {
    {
        // The HUD goes away mid-picture (the car was lost and the panels switched off).
        ScreenshotFixture f;
        f.button->OnClicked();
        ASSERT_FLOAT_EQ(f.hud->alpha, Tavik_UIDashboardButton::ScreenshotHiddenAlpha);
        // Switching the button off must restore the HUD by itself, since the end of the frame will
        // no longer do it; the checks below run before a frame.
        f.button->GetGameObject()->SetActive(false);
        EXPECT_FLOAT_EQ(f.hud->alpha, 1.0f);
        EXPECT_TRUE(f.ignoring->ignoreParentGroups);
        EXPECT_FALSE(f.watermark->ActiveSelf());
        // The capture that was under way must not finish later and save a picture.
        f.Frames(2);
        EXPECT_TRUE(f.gallery->saves.empty());
    }
    {
        // Pressed twice in one frame with the HUD hidden by the player: one picture, and the HUD
        // keeps the player's alpha rather than the picture's.
        ScreenshotFixture f;
        f.hider->OnClicked();
        f.hud->alpha = 0.5f;
        // The second press finds a picture under way and does nothing. If it began another, it
        // would record the faded alpha as the player's value and 0.5 would be lost.
        f.button->OnClicked();
        f.button->OnClicked();
        f.Frames(1);
        EXPECT_EQ(f.gallery->saves.size(), 1u);
        EXPECT_FLOAT_EQ(f.hud->alpha, 0.5f);
        f.button->OnClicked();
        f.Frames(1);
        EXPECT_EQ(f.gallery->saves.size(), 2u) << "the next press after the picture takes another";
    }
}

// The desktop gallery with its user-dirs.dirs in a temporary configuration folder.
struct DesktopGallery {
    // Declared first because both variables below are built from its path. Members are destroyed
    // in reverse order, so the environment is restored before the folder goes.
    ob::test::TempDir home;
    ScopedEnv homeVariable{"HOME", home.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};

    // Rewrites the whole file on each call, so the last line given is the only setting. A $HOME in
    // the line is written as text and left for the reader to expand.
    void Pictures(const std::string& line) {
        std::filesystem::create_directories(home / "config");
        std::ofstream(home / "config" / "user-dirs.dirs") << "# written by the test\n" << line << "\n";
    }
};

TEST(ScreenshotTest, ThePicturesFolderComesFromUserDirsElseHomePictures) {
    DesktopGallery g;
    struct Case {
        const char* line;
        std::filesystem::path expected;
    };
    // Leading blanks are accepted, and so is an absolute path or one starting with $HOME. A
    // relative path, a value without quotes, another key and $HOMEX, which merely begins like
    // $HOME, all fall back to Pictures in the home folder.
    const std::vector<Case> cases{
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"", g.home / "Bilder"},
        {"  XDG_PICTURES_DIR=\"/srv/pictures\"", "/srv/pictures"},
        {"XDG_PICTURES_DIR=\"relative/pictures\"", g.home / "Pictures"},
        {"XDG_PICTURES_DIR=$HOME/Unquoted", g.home / "Pictures"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"", g.home / "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOMEX/Pictures\"", g.home / "Pictures"},
    };
    for (const Case& c : cases) {
        // The file changes between lookups and each result must follow it, so the folder cannot be
        // remembered from an earlier call.
        g.Pictures(c.line);
        EXPECT_EQ(ob::DevicePlatform::PicturesFolder(), c.expected) << c.line;
    }
    std::filesystem::remove(g.home / "config" / "user-dirs.dirs");
    EXPECT_EQ(ob::DevicePlatform::PicturesFolder(), g.home / "Pictures") << "no user-dirs.dirs";
}

TEST(ScreenshotTest, ASaveNeverReplacesAnEarlierPictureAndLeavesNoTemporaryFile) {
    ob::test::TempDir folder;
    const std::vector<uint8_t> first{1, 2, 3};
    const std::vector<uint8_t> second{4, 5};
    const std::vector<uint8_t> third{6};
    // The first save gets the plain name and the second gets (2). Removing the plain file frees
    // its name for the third, and a fourth save then finds both taken and becomes (3).
    auto a = ob::DevicePlatform::SaveIntoFolder(folder.Path(), "Oblimar", "oblimarScreen.png", first);
    auto b = ob::DevicePlatform::SaveIntoFolder(folder.Path(), "Oblimar", "oblimarScreen.png", second);
    std::filesystem::remove(folder / "Oblimar" / "oblimarScreen.png");
    auto c = ob::DevicePlatform::SaveIntoFolder(folder.Path(), "Oblimar", "oblimarScreen.png", third);
    ASSERT_TRUE(a.saved && b.saved && c.saved) << a.error << b.error << c.error;
    EXPECT_EQ(a.file, folder / "Oblimar" / "oblimarScreen.png");
    EXPECT_EQ(b.file, folder / "Oblimar" / "oblimarScreen (2).png");
    EXPECT_EQ(c.file, folder / "Oblimar" / "oblimarScreen.png") << "the first free name";
    EXPECT_EQ(ReadFile(b.file), second);
    EXPECT_EQ(ReadFile(c.file), third);
    auto d = ob::DevicePlatform::SaveIntoFolder(folder.Path(), "Oblimar", "oblimarScreen.png", third);
    EXPECT_EQ(d.file, folder / "Oblimar" / "oblimarScreen (3).png");
    // Counts the folder's entries: the plain name, (2) and (3). A leftover temporary file would
    // make it 4.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Oblimar"), {}), 3)
        << "no temporary file is left";

    // Each is tried as album and as file name. An empty name, a dot name or one with a slash does
    // not name a single entry inside the folder, so the save must be refused.
    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(ob::DevicePlatform::SaveIntoFolder(folder.Path(), bad, "x.png", first).saved) << bad;
        EXPECT_FALSE(ob::DevicePlatform::SaveIntoFolder(folder.Path(), "Oblimar", bad, first).saved) << bad;
    }
}

// Ticks until the status box shows a message other than the one it shows now. The desktop gallery
// saves on a worker thread, which a loaded machine may leave waiting for hundreds of frames, so the
// wait gives the worker time between frames and gives up only after a long real-time bound.
bool WaitForMessage(DashboardFixture& f) {
    constexpr auto GiveUpAfter = std::chrono::seconds(60);
    const std::string before = f.statusText->GetText();
    const auto deadline = std::chrono::steady_clock::now() + GiveUpAfter;
    // Only a change of text ends the wait early, so a caller expecting the same message twice has
    // to clear the box in between.
    while (f.statusText->GetText() == before && std::chrono::steady_clock::now() < deadline) {
        f.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f.statusText->GetText() != before;
}

TEST(ScreenshotTest, TheButtonSavesIntoTheAlbumUnderXdgPicturesAndNumbersTheSecondPicture) {
    // Declared before the fixture, so the environment is set before the button runs and is
    // restored only after the fixture is gone.
    DesktopGallery g;
    g.Pictures("XDG_PICTURES_DIR=\"$HOME/Shots\"");
    ScreenshotFixture f(false);
    f.button->OnClicked();
    // The save runs on another thread, so the files may be read only after its message has
    // appeared.
    ASSERT_TRUE(WaitForMessage(f));
    EXPECT_EQ(f.statusText->GetText(), "скриншот сохранен в галерее");
    const std::filesystem::path album = g.home / "Shots" / "Облимар";
    const std::vector<uint8_t> first = ReadFile(album / "oblimarScreen.png");
    ob::DecodedImage image;
    std::string error;
    ASSERT_TRUE(ob::ImageCodec::DecodePng(first, image, error)) << error;
    EXPECT_EQ(image.width, 1280);

    // The second save shows the same message as the first; without this WaitForMessage would see
    // no change and run to its limit.
    f.statusText->SetText("");
    f.button->OnClicked();
    ASSERT_TRUE(WaitForMessage(f));
    EXPECT_EQ(ReadFile(album / "oblimarScreen.png"), first) << "the first picture is kept";
    EXPECT_TRUE(std::filesystem::exists(album / "oblimarScreen (2).png"));
}

TEST(ScreenshotTest, AnUnwritablePicturesFolderShowsTheFailureAndKeepsEarlierPictures) {
    DesktopGallery g;
    g.Pictures("XDG_PICTURES_DIR=\"$HOME/Shots\"");
    ScreenshotFixture f(false);
    GameState::Settings().Language = "EN";
    f.button->OnClicked();
    ASSERT_TRUE(WaitForMessage(f));
    const std::filesystem::path earlier = g.home / "Shots" / "Oblimar" / "oblimarScreen.png";
    const std::vector<uint8_t> kept = ReadFile(earlier);
    // Guards the comparison at the end: if the first save had left nothing, two empty reads would
    // match and prove nothing.
    ASSERT_FALSE(kept.empty());

    // A file where the folder should be: nothing can be written under it.
    std::ofstream(g.home / "Blocked") << "not a folder";
    // The folder setting changes while the button exists, and the next press must pick up the new
    // one.
    g.Pictures("XDG_PICTURES_DIR=\"$HOME/Blocked/Shots\"");
    f.statusText->SetText("");
    f.button->OnClicked();
    ASSERT_TRUE(WaitForMessage(f));
    EXPECT_EQ(f.statusText->GetText(), "Error saving screenshot");
    // A failed save must neither touch the picture in the old folder nor leave the HUD faded.
    EXPECT_EQ(ReadFile(earlier), kept);
    EXPECT_FLOAT_EQ(f.hud->alpha, 1.0f);
}

} // namespace
