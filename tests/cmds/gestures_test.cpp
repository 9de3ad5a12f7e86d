// Gesture actions for the control center and the per-application gesture switches.
#include "tests/cmds/cmds_fixture.h"

namespace cmds_test {
namespace {

// Seeds the Master_0 pad key with one button action and four paths, then reads them in with
// UpdateRegistry. After that, GetZYRGestureEventData can be checked number by number.
class GestureTest : public CmdsTest {
protected:
    void SetUp() override {
        CmdsTest::SetUp();
        // Port 0 with model 0x50 is why the seeded key in SetUp is Master_0.
        StartUp(0, 0x50);
        const std::string pad = kUser + "\\DeviceType\\Master_0";
        // The doubled backslashes are escape sequences in .reg text, so the stored paths read
        // C:\left.exe and C:\three.exe.
        registry.ImportText(
            "Windows Registry Editor Version 5.00\r\n\r\n[" + pad +
                "]\r\n\"Button_Left\"=dword:00000005\r\n\"Button_Left_Path\"=\"C:\\\\left.exe\"\r\n"
                "\"Tap_Three_Finger_Path\"=\"C:\\\\three.exe\"\r\n\"RS_Down_Path\"=\"rs\"\r\n"
                "\"Cover_Func_Path\"=\"cover\"\r\n",
            nullptr);
        UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    }

    // Fills action and path with sentinels before the call. A 12345 or "unchanged" left afterwards
    // shows the export did not write that output. The export must return the gesture number it was
    // asked for, even for numbers that yield no action.
    std::pair<std::int32_t, std::string> Lookup(std::int32_t n) {
        std::int32_t action = 12345;
        std::string path = "unchanged";
        EXPECT_EQ(GetZYRGestureEventData(&action, &path, n), n);
        return {action, path};
    }
};

TEST_F(GestureTest, ActionPerGestureNumber) {
    struct Row {
        std::int32_t n;
        std::int32_t action;
        const char* path;
    };
    // Each row lists a gesture number, the expected action, and the expected path. For example,
    // number 1 gives the seeded Button_Left value 5 with C:\left.exe, and number 11 gives 12 with
    // the RS_Down_Path "rs". An action of -1 always leaves the path untouched. Numbers 0, 29 and
    // -3 fall outside 1 to 28 and give -1.
    const Row rows[] = {
        {1, 5, "C:\\left.exe"},
        {2, -1, "unchanged"},
        {3, 2, ""},
        {4, -1, "unchanged"},
        {5, 1, ""},
        {6, -1, "unchanged"},
        {7, -1, "unchanged"},
        {8, 1, ""},
        {9, 2, "C:\\three.exe"},
        {10, 11, ""},
        {11, 12, "rs"},
        {12, 13, ""},
        {13, 14, ""},
        {14, 101, "unchanged"},
        {15, 100, "unchanged"},
        {16, 201, "unchanged"},
        {17, 200, "unchanged"},
        {18, 300, "unchanged"},
        {19, 301, "unchanged"},
        {20, 20, "cover"},
        {21, 310, "unchanged"},
        {22, 311, "unchanged"},
        {23, 3110, "unchanged"},
        {24, 3111, "unchanged"},
        {25, 3112, "unchanged"},
        {26, -1, "unchanged"},
        {27, -1, "unchanged"},
        {28, 400, "unchanged"},
        {0, -1, "unchanged"},
        {29, -1, "unchanged"},
        {-3, -1, "unchanged"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        const auto got = Lookup(r.n);
        EXPECT_EQ(got.first, r.action);
        EXPECT_EQ(got.second, r.path);
    }
}

TEST_F(GestureTest, DisabledGroupsGiveNoAction) {
    const std::string pad = kUser + "\\DeviceType\\Master_0";
    // Turns off all three group switches, then rereads the registry so the export sees the new
    // values.
    SetDword(pad, "Button_Enable", 0);
    SetDword(pad, "Tap_Enable", 0);
    SetDword(pad, "RS_Enable", 0);
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    for (std::int32_t n : {1, 3, 5, 8, 9, 10, 11, 12, 13}) {
        SCOPED_TRACE(n);
        const auto got = Lookup(n);
        EXPECT_EQ(got.first, -1);
        EXPECT_EQ(got.second, "unchanged");
    }
    // Number 20 still gives its action 20 with all three group switches off.
    EXPECT_EQ(Lookup(20).first, 20) << "the cover action has no group switch here";
}

// With the magnifier window in front, numbers 14 and 15 become 1125 and 1124. Numbers 1 and 28,
// which otherwise give 5 and 400, give no action.
TEST_F(GestureTest, MagnifierWindowTurnsZoomIntoMagnification) {
    desktop.OpenForeground("ZYRMagGlassWnd", "ZYRMag");
    EXPECT_EQ(Lookup(14).first, 1125);
    EXPECT_EQ(Lookup(15).first, 1124);
    EXPECT_EQ(Lookup(1), (std::pair<std::int32_t, std::string>{-1, "unchanged"}));
    EXPECT_EQ(Lookup(28).first, -1);
    // Both tests are needed: the title alone is not the magnifier.
    desktop.OpenForeground("Notepad", "ZYRMag notes");
    // Neither window that only partly matches the magnifier changes number 14 from its usual 101.
    EXPECT_EQ(Lookup(14).first, 101);
    desktop.OpenForeground("GlassWindow", "Viewer");
    EXPECT_EQ(Lookup(14).first, 101);
}

// ---- Per-application switches ----

struct AppRow {
    const char* what;
    const char* className;
    const char* title;
    std::uint8_t model;
    // The order of the five bytes must match the order of the payload sent with request 13.
    Bytes switches; // Scroll, Zoom, Rotate, ZoomOnce, RotateOnce
    // When a child class is set, an "Other" child is created first, so the named class is not the
    // first child.
    const char* childClass = nullptr;
};

// Each row starts from a fresh library and a fresh StartUp with its own model. It checks that
// APGestureSelect sends exactly one request 13 carrying the row's five switches. For example,
// PhotoViewerWnd sends scroll 0 on model 0x61 but 1 on 0x40.
TEST_F(CmdsTest, ApplicationRulesDecideTheFiveSwitches) {
    const std::vector<AppRow> rows = {
        {"ordinary window", "Notepad", "notes", 0x50, {1, 1, 0, 0, 0}},
        {"ACDSee", "Viewer", "ACDSee Pro", 0x50, {0, 1, 1, 0, 0}},
        {"Adobe reader", "AcrobatSDIWindow", "Adobe Reader", 0x50, {1, 1, 1, 0, 0}},
        {"Adobe in Photoshop class", "Photoshop", "Adobe Photoshop", 0x61, {1, 1, 0, 0, 0}},
        {"Adobe in ImageReady class falls to rule 3",
         "ImageReadyPhoto",
         "Adobe ImageReady",
         0x61,
         {0, 1, 1, 0, 0}},
        {"photo viewer on 0x61", "PhotoViewerWnd", "pics", 0x61, {0, 1, 1, 0, 0}},
        {"photo viewer on 0x40", "PhotoViewerWnd", "pics", 0x40, {1, 1, 1, 0, 0}},
        {"preview", "CPreviewWnd", "x", 0x50, {1, 1, 1, 0, 0}},
        {"IE 6", "IEFrame", "Home - Microsoft Internet Explorer", 0x50, {1, 1, 0, 1, 0}},
        {"IE 7", "IEFrame", "Home - Windows Internet Explorer", 0x50, {1, 1, 0, 1, 0}},
        {"IEFrame other title", "IEFrame", "Home", 0x50, {1, 1, 0, 0, 0}},
        {"Mozilla", "MozillaUIWindowClass", "Firefox", 0x50, {1, 1, 0, 1, 0}},
        {"KKMAN", "KKMANCLASS", "k", 0x50, {1, 1, 0, 1, 0}},
        {"gallery", "Gallery", "Windows Photo Gallery", 0x70, {0, 1, 1, 0, 0}, "Photos_CommandBar"},
        {"Windows title, other child",
         "Explorer",
         "Windows Explorer",
         0x70,
         {1, 1, 0, 0, 0},
         "ToolbarWindow32"},
        {"Windows title ends the search", "Explorer", "Windows - Microsoft Word", 0x50, {1, 1, 0, 0, 0}},
        {"Picasa", "ytWindow", "Picasa 3", 0x50, {1, 1, 0, 0, 0}},
        {"Word", "OpusApp", "Doc1 - Microsoft Word", 0x50, {1, 1, 1, 0, 0}},
        {"Excel", "XLMAIN", "Microsoft Excel - Book1", 0x50, {1, 1, 1, 0, 0}},
        {"PowerPoint", "PP", "Microsoft PowerPoint", 0x50, {1, 1, 1, 0, 0}},
        {"case-sensitive", "photoviewer", "acdsee", 0x61, {1, 1, 0, 0, 0}},
    };
    for (const AppRow& r : rows) {
        SCOPED_TRACE(r.what);
        Load(); // remembered switches start at 0, so every row sends
        driver.requests.clear();
        StartUp(0, r.model);
        const ports::WindowHandle window = desktop.OpenForeground(r.className, r.title);
        if (r.childClass != nullptr) {
            desktop.CreateWindow("Other", "", window); // below the first child
            desktop.CreateWindow(r.childClass, "", window);
        }
        // The requests are cleared again after the windows are created, so only the request sent
        // by APGestureSelect is counted.
        driver.requests.clear();
        ASSERT_EQ(APGestureSelect(window), 1);
        ASSERT_EQ(driver.requests.size(), 1u);
        ExpectRequest(driver.requests[0], 13, 0, r.switches);
    }
}

// Photo viewers turn scrolling off only on the pads listed for it; the model is the one of the
// reported port (none identified counts as 0).
TEST_F(CmdsTest, PhotoViewerScrollingFollowsTheReportedPadsModel) {
    struct Row {
        std::int32_t port;
        std::uint8_t model;
        std::uint8_t scroll;
    };
    // Rows with port 2 and port 3 show that the model is taken from whichever port was reported.
    // Row -1 with model 0, where no pad is identified, keeps scrolling on.
    const Row rows[] = {
        {0, 0x30, 0}, {0, 0x31, 0}, {0, 0x61, 0}, {0, 0x62, 0}, {0, 0x70, 0},
        {0, 0x71, 0}, {0, 0x72, 0}, {0, 0x20, 1}, {0, 0x21, 1}, {0, 0x63, 1},
        {0, 0x64, 1}, {0, 0x50, 1}, {2, 0x61, 0}, {3, 0x72, 0}, {-1, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "port " << r.port << " model 0x" << std::hex << int(r.model));
        Load();
        StartUp(r.port, r.model);
        driver.requests.clear();
        ASSERT_EQ(APGestureSelect(desktop.OpenForeground("PhotoViewerWnd", "pics")), 1);
        ASSERT_EQ(driver.Of(13).size(), 1u);
        EXPECT_EQ(Payload(driver.Of(13)[0]), (Bytes{r.scroll, 1, 1, 0, 0}));
    }
}

TEST_F(CmdsTest, WindowWithoutChildUsesItselfForTheCommandBarTest) {
    StartUp(0, 0x50);
    // With no child window, this class and title get {1, 1, 1, 0, 0}, unlike the gallery row,
    // whose Photos_CommandBar child turned scrolling off.
    const ports::WindowHandle window =
        desktop.OpenForeground("Photos_CommandBarHost", "Windows Photo Viewer");
    ASSERT_EQ(APGestureSelect(window), 1);
    ASSERT_EQ(driver.Of(13).size(), 1u);
    EXPECT_EQ(Payload(driver.Of(13)[0]), (Bytes{1, 1, 1, 0, 0}));
}

TEST_F(CmdsTest, SwitchesAreSentOnlyWhenTheyChange) {
    StartUp(0, 0x50);
    const ports::WindowHandle notes = desktop.OpenForeground("Notepad", "a");
    const ports::WindowHandle word1 = desktop.OpenForeground("OpusApp", "A - Microsoft Word");
    const ports::WindowHandle word2 = desktop.OpenForeground("OpusApp", "B - Microsoft Word");
    // Of the six steps, only the first, the third and the fifth send. word2 matches word1's
    // switches, and the second notes call repeats the first, so neither of those sends. No window
    // after notes sends nothing either.
    driver.requests.clear();
    // The first call sends even for an ordinary window; then only changes travel.
    const std::vector<std::pair<ports::WindowHandle, bool>> steps = {
        {notes, true},  {notes, false}, {word1, true},
        {word2, false}, {notes, true},  {ports::kNoWindow, false}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const std::size_t before = driver.requests.size();
        EXPECT_EQ(APGestureSelect(steps[i].first), 1);
        EXPECT_EQ(driver.requests.size() - before, steps[i].second ? 1u : 0u);
    }
}

TEST_F(CmdsTest, AFailedSendIsRetriedWithTheSameWindow) {
    StartUp(0, 0x50);
    const ports::WindowHandle word = desktop.OpenForeground("OpusApp", "Microsoft Word");
    // Making every request 13 fail leaves the remembered switches where they were, so each retry
    // tries to send again.
    driver.failing = {13};
    EXPECT_EQ(APGestureSelect(word), 0);
    EXPECT_EQ(APGestureSelect(word), 0);
    driver.failing.clear();
    EXPECT_EQ(APGestureSelect(word), 1);
    EXPECT_EQ(APGestureSelect(word), 1);
    // Three sends in total: two that failed, and one that succeeded. The fourth call sends nothing
    // because its switches already match the ones remembered.
    EXPECT_EQ(driver.Of(13).size(), 3u);
}

TEST_F(CmdsTest, DestroyedWindowGetsTheDefaults) {
    StartUp(0, 0x50);
    const ports::WindowHandle word = desktop.OpenForeground("OpusApp", "Microsoft Word");
    ASSERT_EQ(APGestureSelect(word), 1);
    // A window destroyed after a successful send gets the ordinary switches, so the second call
    // sends {1, 1, 0, 0, 0} in place of Word's {1, 1, 1, 0, 0}.
    desktop.DestroyWindow(word);
    ASSERT_EQ(APGestureSelect(word), 1);
    EXPECT_EQ(Payload(driver.Of(13).back()), (Bytes{1, 1, 0, 0, 0}));
}

TEST_F(CmdsTest, LongTitlesAreCutAt255Characters) {
    StartUp(0, 0x50);
    // The title is 255 'x' characters followed by the Word suffix. Once it is cut to 255
    // characters the suffix is gone, so the window gets the ordinary switches rather than Word's.
    const std::string title = std::string(255, 'x') + "Microsoft Word";
    ASSERT_EQ(APGestureSelect(desktop.OpenForeground("OpusApp", title)), 1);
    EXPECT_EQ(Payload(driver.Of(13).back()), (Bytes{1, 1, 0, 0, 0}));
}

} // namespace
} // namespace cmds_test
