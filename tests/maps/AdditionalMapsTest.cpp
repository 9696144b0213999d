/*
 * Checks the custom map panel, the map loader behind it and the installer against real folders,
 * archives and a screen built for the test. The fixture points loader and installer at one
 * temporary data folder, so what a test places or installs on disk is what the loader lists and
 * the tiles show. Animations and installs move on only when the engine is ticked, so the tests
 * act, tick and then look. Device, file picker, browser and settings are process-wide: tests
 * replace them and the fixture's destructor puts them back.
 */
#include "maps/AdditionalMaps.h"

#include "core/GameState.h"
#include "core/TipButton.h"
#include "mapkit/MapArchive.h"
#include "maps/DataMapUi.h"
#include "maps/MapInstaller.h"
#include "maps/MapKeys.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapStorage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/SystemBrowser.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Elements = std::vector<std::pair<std::string, std::string>>;

// The build must define the macro as a path; sample_plain.zip is taken from there.
const fs::path SampleMaps = OBLIMAR_SAMPLE_MAPS;

// Stands in for the device so that the notice texts can be checked for either phone on one
// machine. With both flags false it is no phone at all.
class Phone : public ob::DevicePlatform {
public:
    Phone(bool ios, bool android) : ios(ios), android(android) {}
    bool IsIOS() const override { return ios; }
    bool IsAndroid() const override { return android; }

private:
    bool ios;
    bool android;
};

// Makes the parent folders first, because an ofstream does not create them. Binary mode matters
// since PNG bytes pass through here too and must not have their newlines translated.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Encodes a picture of one colour. Its size is the mark a test recognises it by later: a 20 by 10
// shot must come back with width 20.
std::string Png(int w, int h) {
    ob::Texture2D texture(w, h);
    texture.Fill(10, 200, 40, 255);
    const std::vector<std::uint8_t> bytes = texture.EncodeToPNG();
    return std::string(bytes.begin(), bytes.end());
}

// Gives the optional fields values that differ from what the minimal map reads as, so a field that
// was dropped shows up. The flags are written as "1" and must read as true.
Elements Full() {
    return {{"NameMapRu", "Карта"},     {"NameMapEn", "Map"},          {"DescriptionRu", "Описание"},
            {"DescriptionEn", "About"}, {"Author", "someone"},         {"MapForPowerfulPhone", "1"},
            {"IsSupportIos", "1"},      {"MinimalVersionGame", "1.0"}, {"FileScreenshotName", "shot.png"}};
}

class AdditionalMapsTest : public ::testing::Test {
protected:
    // The loader and the installer hold their roots separately, so both are set to the same
    // folder; otherwise an installed map would not be found by the list. The closing tick runs one
    // frame without advancing time.
    AdditionalMapsTest() {
        GameState::SetSettings({});
        GameState::Settings().Language = "EN";
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
        loader = MapScreen::Build(*canvas->GetTransform());
        loader->persistentDataPath = data.Path();
        panel = loader->GetGameObject()->GetComponent<AdditionalMaps>();
        MapInstaller::SetPersistentRoot(data.Path());
        engine.Tick(0.0);
    }
    // Static state outlives the fixture, so it is put back here even when an ASSERT ended the test
    // early. The browser opener matters most: one test installs a lambda that captures a local by
    // reference, which would dangle afterwards.
    ~AdditionalMapsTest() override {
        ob::DevicePlatform::Install(nullptr);
        ob::FilePicker::Install(nullptr);
        ob::SystemBrowser::SetOpener(nullptr);
        MapInstaller::SetPersistentRoot({});
        GameState::SetSettings({});
    }

    // A folder of CustomMaps as a person or the installer leaves it.
    fs::path Place(const std::string& folder, const std::string& xml) {
        const fs::path dir = data / MapStorage::CustomMapsFolder / folder;
        // A folder needs these two files beside map.xml to be listed, as the "incomplete" folder
        // in the list test shows. Their contents are placeholders and do not keep a folder off the
        // list.
        WriteText(dir / "Resource", "glb");
        WriteText(dir / "Scene", "{}");
        WriteText(dir / "map.xml", xml);
        return dir;
    }

    // Returns pointers into loader->mapsData, so they hold only until that list changes. Call it
    // again after each new check of the folders instead of keeping the result.
    std::vector<const MapLoaderManager::Maps*> Listed() const {
        std::vector<const MapLoaderManager::Maps*> out;
        for (const MapLoaderManager::Maps& map : loader->mapsData) {
            if (map.CustomMap) {
                out.push_back(&map);
            }
        }
        return out;
    }

    std::vector<DataMapUi*> Tiles() const {
        std::vector<DataMapUi*> tiles;
        for (ob::Transform* child : loader->MainUi.Content->Children()) {
            // Destruction is requested first and carried out later, so a deleted tile can still be
            // a child of Content. Without the second condition it would be counted.
            if (auto* tile = child->GetGameObject()->GetComponent<DataMapUi>();
                tile != nullptr && !child->GetGameObject()->IsDestroyRequested()) {
                tiles.push_back(tile);
            }
        }
        return tiles;
    }

    // The panel must carry a CanvasGroup, since the result is used without a null check.
    float Alpha() const { return panel->AdditionalMapsPanel->GetComponent<ob::CanvasGroup>()->alpha; }

    // Ticks until the condition holds and returns false after 30 seconds of real time, so a stuck
    // install fails the test instead of hanging it. The condition is tested before the first tick,
    // and the yield gives worker threads a chance to run between frames.
    bool RunUntil(const std::function<bool()>& done) {
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            engine.Tick(0.02);
            std::this_thread::yield();
        }
        return true;
    }

    // Members are built in this order, so the engine and the data folder exist before the
    // constructor body builds the screen. The two raw pointers are only borrowed.
    ob::Engine engine;
    ob::test::TempDir data;
    MapLoaderManager* loader = nullptr;
    AdditionalMaps* panel = nullptr;
};

// The list reads what the installer accepts, with the defaults for what a map.xml leaves out, and
// skips silently what the installer would refuse or a hand-placed folder that holds a link.
TEST_F(AdditionalMapsTest, TheListReadsInstalledFoldersAsTheInstallerAcceptsThem) {
    using ob::mapkit::MapXmlText;
    // The checks below index the result, so the order counts: full, minimal, noshot, which is also
    // their alphabetical order.
    const fs::path full = Place("MapFromInstallerfull", MapXmlText(Full()));
    WriteText(full / "shot.png", Png(20, 10));
    Place("MapFromInstallerminimal", MapXmlText({{"NameMapRu", "Мини"}, {"NameMapEn", "Mini <b>bold</b>"}}));
    Place("MapFromInstallernoshot",
          MapXmlText({{"NameMapRu", "Без"}, {"NameMapEn", "No shot"}, {"FileScreenshotName", "missing.png"}}));
    // Both names would be filled in here, so it is the document type declaration with its entity
    // that keeps this folder off the list.
    Place("doctype", "<!DOCTYPE Map [<!ENTITY e \"x\">]><Map><NameMapRu>&e;</NameMapRu><NameMapEn>e</NameMapEn></Map>");
    Place("newer", MapXmlText({{"NameMapRu", "Н"}, {"NameMapEn", "N"}, {"MinimalVersionGame", "999.0"}}));
    // A screenshot name of ".." refuses the whole map, while the plain name of a file that does
    // not exist, as in "noshot", only leads to the fallback picture.
    Place("badshot", MapXmlText({{"NameMapRu", "Н"}, {"NameMapEn", "N"}, {"FileScreenshotName", ".."}}));
    Place("notxml", "NameMapRu=x");
    const fs::path linked = Place("linked", MapXmlText(Full()));
    // The target is never created. The rest of the folder is valid, so the link alone must be
    // enough to skip it.
    fs::create_symlink(data / "outside.png", linked / "shot.png");
    fs::create_directories(data / MapStorage::CustomMapsFolder / "incomplete");
    WriteText(data / MapStorage::CustomMapsFolder / "incomplete" / "map.xml", MapXmlText(Full()));

    ob::test::LogCapture log;
    loader->CheckAllCustomMods();
    const auto listed = Listed();
    // Nine folders were placed and three may be listed. It is an ASSERT because the lines below
    // index up to listed[2].
    ASSERT_EQ(listed.size(), 3u);
    const MapLoaderManager::Maps& a = *listed[0];
    EXPECT_EQ(a.IndividualId, "MapFromInstallerfull");
    EXPECT_EQ(a.CustomMapPath, full.string());
    EXPECT_EQ(a.NameMapRu, "Карта");
    EXPECT_EQ(a.DescriptionEn, "About");
    EXPECT_EQ(a.Author, "someone");
    EXPECT_TRUE(a.ForPowerfulPhone);
    EXPECT_TRUE(a.SupportIos);
    EXPECT_EQ(a.WeightMegabites, "0");
    ASSERT_NE(a.SpriteMap, nullptr);
    // Width 20 is that of the PNG written above, so the picture came from the map's own folder.
    EXPECT_EQ(a.SpriteMap->texture->GetWidth(), 20);

    const MapLoaderManager::Maps& b = *listed[1];
    EXPECT_EQ(b.IndividualId, "MapFromInstallerminimal");
    EXPECT_EQ(b.NameMapEn, "Mini <\u200Bb>bold<\u200B/b>");
    EXPECT_EQ(b.Author, "");
    EXPECT_EQ(b.DescriptionRu, "");
    EXPECT_FALSE(b.ForPowerfulPhone);
    EXPECT_FALSE(b.SupportIos);
    // A map without a screenshot field and one whose file is missing share the same fallback
    // sprite, compared here by pointer.
    EXPECT_EQ(b.SpriteMap, loader->previews->Fallback(loader->unknownScreen));
    EXPECT_EQ(listed[2]->SpriteMap, loader->previews->Fallback(loader->unknownScreen));
    EXPECT_TRUE(log.Contains("Загрузили карту кастом: Карта"));

    // Listed again after an installation: nothing twice.
    loader->CheckAllCustomMods();
    EXPECT_EQ(Listed().size(), 3u);
}

TEST_F(AdditionalMapsTest, NoticesQuoteTheNameEscapeItAndWarnOnTheOtherPhone) {
    MapInstaller::ExtractionResult result;
    result.Success = true;
    result.NameMapRu = "Р<b>";
    result.NameMapEn = "E<b>";
    struct Case {
        bool ios, android, builtForIos;
        std::string ru, en;
    };
    // The name is put in quotes and its "<" is broken up as in the list, so a name from a map.xml
    // cannot style the notice.
    const std::string ru = "\"Р<\u200Bb>\"";
    const std::string en = "\"E<\u200Bb>\"";
    // The warning appears only when a phone and the build disagree: iOS with an Android build, or
    // Android with an iOS build. The first row is no phone, so even an iOS build gets the plain
    // success text.
    const std::vector<Case> cases = {
        {false, false, true, "Карта " + ru + " успешно установлена.", "Map " + en + " successfully installed."},
        {true, false, false, "Эта версия карты " + ru + " создана для Android. Карта может не запуститься на iOS.",
         "This version of the map " + en + " is created for Android. The map may not run on iOS."},
        {true, false, true, "Карта " + ru + " успешно установлена.", "Map " + en + " successfully installed."},
        {false, true, true, "Эта версия карты " + ru + " создана для iOS. Карта может не запуститься на Android.",
         "This version of the map " + en + " is created for iOS. The map may not run on Android."},
        {false, true, false, "Карта " + ru + " успешно установлена.", "Map " + en + " successfully installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        // Must come before NoticeTexts, whose wording follows the device installed at the time of
        // the call.
        ob::DevicePlatform::Install(std::make_unique<Phone>(c.ios, c.android));
        result.supportIos = c.builtForIos;
        const auto [noticeRu, noticeEn] = AdditionalMaps::NoticeTexts(result);
        EXPECT_EQ(noticeRu, c.ru);
        EXPECT_EQ(noticeEn, c.en);
    }
    // Failure takes the English text first, while NoticeTexts returns the Russian one first, hence
    // the swapped expectations.
    const auto failure = AdditionalMaps::NoticeTexts(MapInstaller::Failure("en", "ru"));
    EXPECT_EQ(failure.first, "ru");
    EXPECT_EQ(failure.second, "en");
}

TEST_F(AdditionalMapsTest, FadesTakeTheirTimeAFadeInStepsAtMostTwoHundredthsAndForceCloseHidesAtOnce) {
    panel->OpenAdditionalMaps();
    EXPECT_TRUE(panel->isOpen);
    EXPECT_TRUE(panel->isAnimating);
    EXPECT_TRUE(panel->AdditionalMapsPanel->ActiveSelf());
    // Long frames: each adds only 0.02 s to the fade in, so it takes ten of them.
    for (int frame = 1; frame <= 5; ++frame) {
        engine.Tick(0.1);
    }
    // Five frames count as 5 x 0.02 = 0.1 s of a 0.2 s fade, so alpha is 0.1 / 0.2 = 0.5.
    EXPECT_NEAR(Alpha(), 0.5f, 1e-4f);
    panel->OpenAdditionalMaps(); // ignored while it fades
    EXPECT_TRUE(panel->isOpen);
    // Five frames are left of the fade, and a sixth is allowed for the routine to finish. The loop
    // stops as soon as the flag drops.
    for (int frame = 0; frame < 6 && panel->isAnimating; ++frame) {
        engine.Tick(0.1);
    }
    EXPECT_FALSE(panel->isAnimating);
    EXPECT_FLOAT_EQ(Alpha(), 1.0f);

    // The fade out takes whole frames: two of 0.1 s.
    panel->OpenAdditionalMaps();
    EXPECT_FALSE(panel->isOpen);
    // Runs a frame without adding time, so the single 0.1 s frame after it accounts for the whole
    // drop from 1 to 0.5.
    engine.Tick(0.0);
    engine.Tick(0.1);
    EXPECT_NEAR(Alpha(), 0.5f, 1e-4f);
    engine.Tick(0.1);
    // The frame before brings the fade to its full 0.2 s; this one leaves room for the routine to
    // end and hide the panel.
    engine.Tick(0.1);
    EXPECT_FALSE(panel->isAnimating);
    EXPECT_FLOAT_EQ(Alpha(), 0.0f);
    EXPECT_FALSE(panel->AdditionalMapsPanel->ActiveSelf());

    panel->OpenAdditionalMaps();
    engine.Tick(0.1);
    panel->ForceClose();
    EXPECT_FALSE(panel->isOpen);
    EXPECT_FALSE(panel->isAnimating);
    EXPECT_FLOAT_EQ(Alpha(), 0.0f);
    EXPECT_FALSE(panel->AdditionalMapsPanel->ActiveSelf());
    // One more frame shows that the interrupted fade in is really stopped and does not raise alpha
    // again.
    engine.Tick(0.1);
    EXPECT_FLOAT_EQ(Alpha(), 0.0f);
}

TEST_F(AdditionalMapsTest, InstallPressedTwiceInstallsOnceAndTheNewTileJoinsTheList) {
    auto owned = std::make_unique<ob::ScriptedFilePicker>();
    // Install takes over ownership, so this pointer is kept for scripting the picker and reading
    // its counter. It is valid while that picker stays installed.
    ob::ScriptedFilePicker* picker = owned.get();
    ob::FilePicker::Install(std::move(owned));
    picker->Answer(SampleMaps / "sample_plain.zip");
    // A second answer is queued so that a second press, if it got through, would find a file and
    // raise pickings to 2.
    picker->Answer(SampleMaps / "sample_plain.zip");
    // The tip is opened first so that the press on install can be seen to close it.
    panel->tipButton->Toggle();
    ASSERT_TRUE(panel->tipButton->IsShowing());

    panel->InstallMapClicked();
    panel->InstallMapClicked();
    EXPECT_FALSE(panel->tipButton->IsShowing());
    ASSERT_TRUE(RunUntil([&] { return !panel->installing; }));
    engine.Tick(0.02);
    EXPECT_EQ(picker->pickings, 1);
    const auto tiles = Tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_TRUE(tiles[0]->values.CustomMap);
    EXPECT_EQ(tiles[0]->values.NameMapEn, "Sample proving ground");
    EXPECT_TRUE(panel->noticePanel->ActiveSelf());
    EXPECT_EQ(panel->noticeText->GetText(), "Map \"Sample proving ground\" successfully installed.");
    EXPECT_EQ(panel->noticeButtonText->GetText(), "Okay");
    EXPECT_EQ(MapInstaller::installing.load(), 0);
}

TEST_F(AdditionalMapsTest, DeletingAPlayerMapRemovesItsFolderTileAndFlag) {
    ob::Prefs::Reset();
    // The same archive is installed twice on purpose: each run gets a folder and ID of its own, so
    // one map can be deleted while its twin must stay.
    ASSERT_TRUE(MapInstaller::ExtractTargetFiles(SampleMaps / "sample_plain.zip", data.Path(), {}).Success);
    ASSERT_TRUE(MapInstaller::ExtractTargetFiles(SampleMaps / "sample_plain.zip", data.Path(), {}).Success);
    loader->CheckAndInsertNewCustomMaps();
    engine.Tick(0.02);
    ASSERT_EQ(Tiles().size(), 2u);
    // ID and folder are copied out now, because the tile that holds them goes away with the
    // deletion.
    const std::string id = Tiles()[0]->values.IndividualId;
    const fs::path folder = Tiles()[0]->values.CustomMapPath;
    ob::Prefs::SetInt(MapKeys::Downloaded(id), 1);

    // An empty optional means the map was deleted; otherwise it carries the text of the error.
    EXPECT_EQ(MapInstaller::DeletePlayerMap(*loader, id), std::nullopt);
    engine.Tick(0.02);
    EXPECT_FALSE(fs::exists(folder));
    ASSERT_EQ(Tiles().size(), 1u);
    EXPECT_NE(Tiles()[0]->values.IndividualId, id);
    // The default of -1 tells a flag written as 0 from a key that is not there.
    EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded(id), -1), 0);
    EXPECT_EQ(Listed().size(), 1u);
    EXPECT_EQ(loader->CustomMapsData.size(), 1u);

    // A folder with a link in it stays, and so does its tile.
    const std::string other = Tiles()[0]->values.IndividualId;
    // The link points to nothing, yet its presence alone makes the deletion refuse the folder.
    fs::create_symlink(data / "elsewhere", fs::path(Tiles()[0]->values.CustomMapPath) / "link");
    EXPECT_EQ(MapInstaller::DeletePlayerMap(*loader, other), std::string(MapStorage::LinkedFilesText));
    EXPECT_EQ(Tiles().size(), 1u);
    // The fixture does not reset Prefs, so this test clears them at both ends to keep its flags
    // from other tests.
    ob::Prefs::Reset();
}

TEST_F(AdditionalMapsTest, TheGuideOpensInTheSettingsLanguage) {
    std::vector<std::string> opened;
    // The address is copied into a string because a string_view need not outlive the call.
    ob::SystemBrowser::SetOpener([&](std::string_view url) {
        opened.emplace_back(url);
        return true;
    });
    panel->DocumentationOpen();
    // The language is read at each opening, so the switch takes effect without building the panel
    // again.
    GameState::Settings().Language = "RU";
    panel->DocumentationOpen();
    const std::string site(AdditionalMaps::DefaultDocumentationSite);
    // English adds "en/" after the site, while Russian uses the path with no language part.
    EXPECT_EQ(opened, (std::vector<std::string>{site + "en/oblimar-create-map/install-map",
                                                site + "oblimar-create-map/install-map"}));
}

} // namespace
