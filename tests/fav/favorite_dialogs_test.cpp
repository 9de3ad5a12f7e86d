// The pop-up and the settings dialog on the simulated desktop, driven as a user would: rows,
// clicks, keys, activation, time, the open-file dialog's answers.
#include "fav_test_support.h"

#include "ZYRFavorite/favorite_resources.h"
#include "ZYRFavorite/zyr_favorite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using favtest::FavoritesDesktop;
using host::DialogLogEntry;
using host::DialogView;

constexpr int kPopupList = zyrfav::kPopupList;
constexpr int kSetList = zyrfav::kSettingsList;

class FavoriteDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        d_.shell.AddFolder(L"C:\\Apps");
        d_.shell.AddFolder(L"C:\\Tools");
    }
    // Runs after every test, so a test that leaves a list row record, an icon, an image list or a
    // registry key open fails here even when its own expectations pass.
    void TearDown() override {
        // Nothing a dialog made outlives it.
        EXPECT_EQ(zyrfav::FavoriteListBox::LiveRowRecords(), 0);
        EXPECT_EQ(d_.dialogs.LiveIconCount(), 0u);
        EXPECT_EQ(d_.dialogs.LiveImageListCount(), 0u);
        EXPECT_EQ(d_.registry.OpenKeyCount(), 0u);
    }

    // Programs that exist (with shell names) and the stored list.
    void Exists(const std::wstring& path, const std::wstring& display = L"", const std::wstring& type = L"") {
        d_.shell.AddFile(path, display, type);
    }
    void Store(const std::vector<std::string>& paths) { d_.hive.List(paths); }
    // Reads the stored list back the way another reader would: the IndexCount number first, then
    // the values 0 to count-1. Without a count value the result is empty.
    std::vector<std::string> Stored() {
        std::vector<std::string> paths;
        const std::optional<std::uint32_t> count = d_.hive.CountValue();
        for (std::uint32_t i = 0; count && i < *count; ++i) {
            paths.push_back(d_.hive.PathValue(static_cast<int>(i)));
        }
        return paths;
    }
    std::vector<std::wstring> Names(const DialogView& view, int list) {
        return FavoritesDesktop::RowNames(view, list);
    }
    // Reads the selection the list held when the view was taken. -1 stands for no selection, as
    // the button cases use it.
    int Selection(const DialogView& view, int list) { return view.Control(list)->selection; }
    // Keeps only the log texts of one kind, in the order the dialogs wrote them. The close lines,
    // for example, carry the dialog id and its result.
    std::vector<std::string> LogOf(DialogLogEntry::Kind kind) {
        std::vector<std::string> lines;
        for (const DialogLogEntry& entry : d_.dialogs.Log()) {
            if (entry.kind == kind) {
                lines.push_back(entry.text);
            }
        }
        return lines;
    }
    // Keeps only mouse records from the simulated input, so key records from the same run cannot
    // shift the indices the click test checks.
    std::vector<host::InputRecord> Clicks() {
        std::vector<host::InputRecord> clicks;
        for (const host::InputRecord& record : d_.input.Records()) {
            if (record.kind == host::InputRecord::Kind::Mouse) {
                clicks.push_back(record);
            }
        }
        return clicks;
    }

    FavoritesDesktop d_;
    // Receives one view per LookInto step that a dialog actually reached. The tests compare its
    // size with the number of steps queued to tell how far the dialogs got.
    std::vector<DialogView> views_;
};

// ---- The pop-up ---------------------------------------------------------------------------------

TEST_F(FavoriteDialogsTest, PopupSkipsAMissingProgramAndStartsTheClickedRow) {
    // beta.exe is stored but never created, so the pop-up shows two rows. Row 1, which would be
    // beta in stored order, is Gamma, and the start below is therefore gamma.exe.
    Exists(L"C:\\Apps\\alpha.exe", L"Alpha");
    Exists(L"C:\\Tools\\gamma.exe", L"Gamma", L"Tool");
    Store({"C:\\Apps\\alpha.exe", "C:\\Apps\\beta.exe", "C:\\Tools\\gamma.exe"});
    // The pop-up is placed relative to the cursor: with the cursor at 500, 400 its top-left corner
    // is expected at 498, 398.
    d_.dialogs.SetCursorPos(500, 400);
    d_.LookInto(&views_);
    d_.dialogs.SelectRow(kPopupList, 1);
    EXPECT_EQ(FavoriteShow(), 1);

    ASSERT_EQ(views_.size(), 1u);
    const DialogView& popup = views_[0];
    EXPECT_EQ(popup.templateId, zyrfav::kPopupDialogId);
    EXPECT_EQ(popup.title, L"My Favorites Setting");
    EXPECT_EQ(popup.rect.Left, 498);
    EXPECT_EQ(popup.rect.Top, 398);
    // The expected width works out to 140 * 6 / 4 = 210.
    EXPECT_EQ(popup.rect.Right - popup.rect.Left, 140 * 6 / 4); // size unchanged
    // Each row is the display name and the file type on two lines. alpha.exe was added with no
    // type and is expected to read Application.
    EXPECT_EQ(popup.Control(kPopupList)->rows,
              (std::vector<std::wstring>{L"Alpha\nApplication", L"Gamma\nTool"}));

    const std::vector<host::ShellStart> starts = d_.shell.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].started);
    EXPECT_EQ(starts[0].file, L"C:\\Tools\\gamma.exe");
    // The start carries no verb and no parameters, only the file, its folder and show value 1.
    EXPECT_TRUE(starts[0].verb.empty());
    EXPECT_TRUE(starts[0].parameters.empty());
    EXPECT_EQ(starts[0].show, 1);
    EXPECT_EQ(starts[0].currentDirectory, L"C:\\Tools"); // the program's folder
    // The pop-up never writes the shortened list.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"C:\\Apps\\alpha.exe", "C:\\Apps\\beta.exe",
                                                  "C:\\Tools\\gamma.exe"}));
}

TEST_F(FavoriteDialogsTest, CursorKeyMovesTheSelectionAndStartsThatProgram) {
    struct Case {
        const char* name;
        std::vector<host::DialogStep::Kind> keys;
        std::wstring started;
    };
    // Either key with nothing selected is expected to start the first row, one.exe, and to leave
    // no queued step behind.
    const Case cases[] = {
        {"down with no selection", {host::DialogStep::Kind::KeyDown}, L"C:\\Apps\\one.exe"},
        {"up with no selection", {host::DialogStep::Kind::KeyUp}, L"C:\\Apps\\one.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts are cleared per case so the size check counts only this case's start.
        d_.shell.ClearStarts();
        Exists(L"C:\\Apps\\one.exe");
        Exists(L"C:\\Apps\\two.exe");
        Store({"C:\\Apps\\one.exe", "C:\\Apps\\two.exe"});
        for (host::DialogStep::Kind key : c.keys) {
            host::DialogStep step;
            step.kind = key;
            step.control = kPopupList;
            d_.dialogs.Push(step);
        }
        EXPECT_EQ(FavoriteShow(), 1);
        const std::vector<host::ShellStart> starts = d_.shell.Starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].file, c.started);
        EXPECT_EQ(d_.dialogs.PendingSteps(), 0u);
    }
}

TEST_F(FavoriteDialogsTest, DeactivationClosesThePopupOnlyAfterHalfASecond) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> waitsThenDeactivate; // wait, then deactivate (and activate again)
        bool closedByDeactivation;
    };
    // The threshold lies between 499 and 500 ms. In the last case the deactivation at 100 ms is
    // ignored and the pop-up is activated again. A second deactivation 450 ms later, 550 ms after
    // opening, then closes it.
    const Case cases[] = {
        {"at once", {0}, false},        {"after 100 ms", {100}, false},
        {"after 499 ms", {499}, false}, {"after 500 ms", {500}, true},
        {"after 2 s", {2000}, true},    {"early, then again after the timer", {100, 450}, true},
    };
    Exists(L"C:\\Apps\\one.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store({"C:\\Apps\\one.exe"});
        d_.dialogs.ClearLog();
        // Virtual time before the steps run; every close logged for a deactivation must come at
        // least 500 ms later.
        const vclock::Time opened = vclock::Now();
        for (std::size_t i = 0; i < c.waitsThenDeactivate.size(); ++i) {
            if (i > 0) {
                d_.dialogs.Activate();
            }
            d_.dialogs.Wait(c.waitsThenDeactivate[i]);
            d_.dialogs.Deactivate();
        }
        d_.dialogs.Look(); // only reached while the pop-up is still open
        EXPECT_EQ(FavoriteShow(), 1);
        // A closing deactivation leaves the queued Look unused, so one step stays pending.
        // Otherwise the Look is consumed and nothing is left.
        EXPECT_EQ(d_.dialogs.PendingSteps(), c.closedByDeactivation ? 1u : 0u);
        if (c.closedByDeactivation) {
            const std::vector<std::string> closes = LogOf(DialogLogEntry::Kind::Close);
            ASSERT_EQ(closes.size(), 1u);
            // Result 2 is the same result the settings dialog reports for Cancel in the Add more
            // test.
            EXPECT_EQ(closes[0], "close 4001 result 2");
            for (const DialogLogEntry& entry : d_.dialogs.Log()) {
                if (entry.kind == DialogLogEntry::Kind::Close) {
                    EXPECT_GE(entry.time - opened, 500 * vclock::kMillisecond);
                }
            }
        }
        d_.dialogs.ClearLog();
        // Drains what is left before the next case. Each round queues a Close and runs the pop-up
        // again to consume the leftover Look, giving up after three rounds. If steps still remain,
        // the assertion below stops the test.
        for (int i = 0; i < 3 && d_.dialogs.PendingSteps() > 0; ++i) {
            d_.dialogs.Close();
            FavoriteShow(); // use up the leftover Look
        }
        ASSERT_EQ(d_.dialogs.PendingSteps(), 0u);
        // No case selects a row, so no program may have started.
        EXPECT_TRUE(d_.shell.Starts().empty());
    }
}

TEST_F(FavoriteDialogsTest, ActivationClicksThePrimaryButtonAtTheCursor) {
    struct Case {
        bool swapped;
        std::uint32_t down;
        std::uint32_t up;
    };
    // With swapped buttons the primary button is the right one, so the expected codes switch from
    // left to right down and up events.
    const Case cases[] = {{false, ports::kMouseEventLeftDown, ports::kMouseEventLeftUp},
                          {true, ports::kMouseEventRightDown, ports::kMouseEventRightUp}};
    Exists(L"C:\\Apps\\one.exe");
    Store({"C:\\Apps\\one.exe"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swapped);
        // Input records are cleared per case so each case counts only its own clicks.
        d_.input.Reset();
        d_.dialogs.SetSwapButtons(c.swapped);
        // 100 ms is below the 500 ms close threshold, so the deactivation leaves the pop-up open
        // for the Activate that follows.
        d_.dialogs.Wait(100);
        d_.dialogs.Deactivate();
        d_.dialogs.Activate(); // the user comes back: a second click
        EXPECT_EQ(FavoriteShow(), 1);
        const std::vector<host::InputRecord> clicks = Clicks();
        // Four mouse records are expected, alternating down and up. The mask ignores any other
        // bits in each code.
        ASSERT_EQ(clicks.size(), 4u);
        for (std::size_t i = 0; i < clicks.size(); ++i) {
            EXPECT_EQ(clicks[i].code & (c.down | c.up), i % 2 == 0 ? c.down : c.up) << i;
        }
        // The session was left inactive? No: the last step activated it. Make the next case start
        // from an inactive application again.
        d_.dialogs.Deactivate();
        // FavoriteSetting runs the leftover Deactivate and Close, so no step is still queued when
        // the next case starts.
        d_.dialogs.Close();
        FavoriteSetting();
    }
}

TEST_F(FavoriteDialogsTest, AddMoreReplacesThePopupByTheSettingsDialog) {
    Exists(L"C:\\Apps\\one.exe", L"One");
    Store({"C:\\Apps\\one.exe"});
    d_.LookInto(&views_);
    // Clicking Add more closes the pop-up and opens the settings dialog, which receives the steps
    // queued after it.
    d_.dialogs.Click(zyrfav::kPopupAddMore);
    d_.dialogs.Wait(1000);
    d_.dialogs.Deactivate(); // the settings dialog does not close on deactivation
    d_.LookInto(&views_);
    d_.dialogs.Click(zyrfav::kSettingsCancel);
    EXPECT_EQ(FavoriteShow(), 1);
    // One view from each dialog, in the order they opened.
    ASSERT_EQ(views_.size(), 2u);
    EXPECT_EQ(views_[0].templateId, zyrfav::kPopupDialogId);
    EXPECT_EQ(views_[1].templateId, zyrfav::kSettingsDialogId);
    // The settings dialog lists the same stored program, shown by its display name.
    EXPECT_EQ(Names(views_[1], kSetList), std::vector<std::wstring>{L"One"});
    // The pop-up closes first with result 1, then the settings dialog with the Cancel result 2.
    EXPECT_EQ(LogOf(DialogLogEntry::Kind::Close),
              (std::vector<std::string>{"close 4001 result 1", "close 4000 result 2"}));
    EXPECT_TRUE(d_.shell.Starts().empty());
}

// ---- The settings dialog ------------------------------------------------------------------------

TEST_F(FavoriteDialogsTest, AddTakesExecutablesOnly) {
    const std::wstring p260 = L"C:\\Apps\\" + std::wstring(248, L'l') + L".exe";
    const std::wstring p261 = L"C:\\Apps\\" + std::wstring(249, L'l') + L".exe";
    ASSERT_EQ(p260.size(), 260u);
    struct Case {
        const char* name;
        std::optional<std::wstring> answer;
        bool exists;
        bool added;
    };
    // Only a final extension of .exe, in any letter case, is accepted. A missing file, a cancelled
    // dialog and a path over 260 characters all leave the list unchanged.
    const Case cases[] = {
        {"an executable", L"C:\\Apps\\new.exe", true, true},
        {"capital extension", L"C:\\Apps\\LOUD.EXE", true, true},
        {"mixed case", L"C:\\Apps\\Mixed.Exe", true, true},
        {"a text file", L"C:\\Apps\\readme.txt", true, false},
        {"a shortcut to an executable", L"C:\\Apps\\new.exe.lnk", true, false},
        {"two dots, last not exe", L"C:\\Apps\\archive.exe.bak", true, false},
        {"cancelled", std::nullopt, true, false},
        {"no such file", L"C:\\Apps\\ghost.exe", false, false},
        {"260 characters", p260, true, true},
        {"261 characters", p261, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exists(L"C:\\Apps\\one.exe", L"One");
        Store({"C:\\Apps\\one.exe"});
        // The chosen file is created on the simulated disk only when the case says it exists;
        // ghost.exe never is.
        if (c.answer && c.exists) {
            Exists(*c.answer);
        }
        // The answer is queued before the click, so the open-file dialog raised by Add takes it.
        d_.dialogs.AnswerOpenFile(c.answer);
        d_.dialogs.Click(zyrfav::kSettingsAdd);
        d_.LookInto(&views_);
        d_.dialogs.Click(zyrfav::kSettingsSave);
        EXPECT_EQ(FavoriteSetting(), 1);
        std::vector<std::string> expected = {"C:\\Apps\\one.exe"};
        if (c.added) {
            expected.push_back(favtest::Narrow(*c.answer));
        }
        EXPECT_EQ(Stored(), expected);
        ASSERT_FALSE(views_.empty());
        // The view is taken after Add and before Save, so its row count must equal the saved
        // count.
        EXPECT_EQ(views_.back().Control(kSetList)->rows.size(), expected.size());
    }
}

TEST_F(FavoriteDialogsTest, OpenFileDialogAsksForExecutablesFromTheWindowsFolder) {
    Store({});
    d_.dialogs.AnswerOpenFile(std::nullopt);
    d_.dialogs.Click(zyrfav::kSettingsAdd);
    FavoriteSetting();
    const std::vector<host::OpenFileRequest> requests = d_.dialogs.OpenFileRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The filter and folder are checked as given. The flags are masked, so any further flags the
    // dialog sets do not fail the test.
    EXPECT_EQ(requests[0].filter, L"Executable(*.exe)|*.exe");
    EXPECT_EQ(requests[0].initialDir, L"C:\\Windows");
    const std::uint32_t wanted = ports::kOfnHideReadOnly | ports::kOfnNoDereferenceLinks |
                                 ports::kOfnPathMustExist | ports::kOfnFileMustExist;
    EXPECT_EQ(requests[0].flags & wanted, wanted);
}

TEST_F(FavoriteDialogsTest, TwentyFirstProgramIsDropped) {
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i) {
        const std::wstring path = L"C:\\Apps\\p" + std::to_wstring(i) + L".exe";
        Exists(path);
        twenty.push_back(favtest::Narrow(path));
    }
    Store(twenty);
    Exists(L"C:\\Apps\\extra.exe");
    d_.dialogs.AnswerOpenFile(L"C:\\Apps\\extra.exe");
    d_.dialogs.Click(zyrfav::kSettingsAdd);
    d_.LookInto(&views_);
    d_.dialogs.Click(zyrfav::kSettingsSave);
    EXPECT_EQ(FavoriteSetting(), 1);
    EXPECT_EQ(d_.dialogs.OpenFileRequests().size(), 1u); // the dialog was shown; its answer dropped
    ASSERT_EQ(views_.size(), 1u);
    // The view after Add still shows twenty rows, the most the list holds.
    EXPECT_EQ(views_[0].Control(kSetList)->rows.size(), 20u);
    EXPECT_EQ(Stored(), twenty);
}

TEST_F(FavoriteDialogsTest, ButtonsEditTheWorkingList) {
    // Each case starts from rows a, b, c; selects a row (or none), clicks, and saves.
    struct Case {
        const char* name;
        int select; // -1: none
        int button;
        std::optional<std::wstring> answer; // for Modify
        std::vector<std::string> saved;
        int selectionAfter;
    };
    const std::string a = "C:\\Apps\\a.exe", b = "C:\\Apps\\b.exe", c = "C:\\Apps\\c.exe",
                      n = "C:\\Apps\\n.exe";
    // Up on the first row and Down on the last row change nothing. A move carries the selection
    // with the row, so Up on row 2 turns a, b, c into a, c, b with the selection on row 1. Delete
    // clears the selection, while Modify keeps it whether or not the file is replaced.
    const Case cases[] = {
        {"up on the first row", 0, zyrfav::kSettingsUp, std::nullopt, {a, b, c}, 0},
        {"up on the last row", 2, zyrfav::kSettingsUp, std::nullopt, {a, c, b}, 1},
        {"down on the last row", 2, zyrfav::kSettingsDown, std::nullopt, {a, b, c}, 2},
        {"down on the first row", 0, zyrfav::kSettingsDown, std::nullopt, {b, a, c}, 1},
        {"up without a selection", -1, zyrfav::kSettingsUp, std::nullopt, {a, b, c}, -1},
        {"down without a selection", -1, zyrfav::kSettingsDown, std::nullopt, {a, b, c}, -1},
        {"delete the middle row", 1, zyrfav::kSettingsDelete, std::nullopt, {a, c}, -1},
        {"delete without a selection", -1, zyrfav::kSettingsDelete, std::nullopt, {a, b, c}, -1},
        {"modify the middle row", 1, zyrfav::kSettingsModify, L"C:\\Apps\\n.exe", {a, n, c}, 1},
        {"modify, file dialog cancelled", 1, zyrfav::kSettingsModify, std::nullopt, {a, b, c}, 1},
        {"modify, a text file chosen", 1, zyrfav::kSettingsModify, L"C:\\Apps\\n.txt", {a, b, c}, 1},
        {"modify without a selection", -1, zyrfav::kSettingsModify, L"C:\\Apps\\n.exe", {a, b, c}, -1},
    };
    // n.txt exists so that the rejected Modify case fails on its extension, not on a missing file.
    for (const wchar_t* path : {L"C:\\Apps\\a.exe", L"C:\\Apps\\b.exe", L"C:\\Apps\\c.exe",
                                L"C:\\Apps\\n.exe", L"C:\\Apps\\n.txt"}) {
        Exists(path);
    }
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // views_ and the log are cleared per case so the size and selection checks see only this
        // case.
        views_.clear();
        d_.dialogs.ClearLog();
        Store({a, b, c});
        if (t.select >= 0) {
            d_.dialogs.SelectRow(kSetList, t.select);
        }
        // An answer is queued only for Modify, the one button here that can open the file dialog.
        if (t.button == zyrfav::kSettingsModify) {
            d_.dialogs.AnswerOpenFile(t.answer);
        }
        d_.dialogs.Click(t.button);
        d_.LookInto(&views_);
        d_.dialogs.Click(zyrfav::kSettingsSave);
        EXPECT_EQ(FavoriteSetting(), 1);
        EXPECT_EQ(Stored(), t.saved);
        ASSERT_EQ(views_.size(), 1u);
        EXPECT_EQ(Selection(views_[0], kSetList), t.selectionAfter);
        // The file dialog is expected only when Modify has a selected row to change.
        const bool browsed = t.button == zyrfav::kSettingsModify && t.select >= 0;
        EXPECT_EQ(d_.dialogs.OpenFileRequests().size(), browsed ? 1u : 0u);
        // An answer nobody asked for stays queued; drop it.
        if (t.button == zyrfav::kSettingsModify && !browsed) {
            d_.dialogs.AnswerOpenFile(std::nullopt);
            d_.dialogs.Click(zyrfav::kSettingsModify);
        }
    }
}

TEST_F(FavoriteDialogsTest, DeletingTheOnlyRowAndSavingLeavesCountZero) {
    Exists(L"C:\\Apps\\a.exe");
    Store({"C:\\Apps\\a.exe"});
    d_.dialogs.SelectRow(kSetList, 0);
    d_.dialogs.Click(zyrfav::kSettingsDelete);
    d_.dialogs.Click(zyrfav::kSettingsSave);
    EXPECT_EQ(FavoriteSetting(), 1);
    // Saving an empty list writes IndexCount 0 and removes every path value, so IndexCount is the
    // only name left.
    EXPECT_EQ(d_.hive.CountValue(), 0u);
    EXPECT_EQ(d_.hive.Names(), std::vector<std::string>{"IndexCount"});
}

TEST_F(FavoriteDialogsTest, CancelDiscardsAndASecondDialogShowsWhatWasSaved) {
    for (const wchar_t* path : {L"C:\\Apps\\a.exe", L"C:\\Apps\\b.exe", L"C:\\Apps\\c.exe"}) {
        Exists(path);
    }
    Store({"C:\\Apps\\a.exe", "C:\\Apps\\b.exe", "C:\\Apps\\c.exe"});
    // First: edit and cancel.
    d_.dialogs.SelectRow(kSetList, 0);
    d_.dialogs.Click(zyrfav::kSettingsDelete);
    d_.dialogs.Click(zyrfav::kSettingsCancel);
    // Cancel returns 1 like Save, yet the stored list keeps a, b and c.
    EXPECT_EQ(FavoriteSetting(), 1);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"C:\\Apps\\a.exe", "C:\\Apps\\b.exe", "C:\\Apps\\c.exe"}));
    // Second: the stored list again; move and save.
    d_.LookInto(&views_);
    // Row 2 moved up gives a, c, b, which the save stores.
    d_.dialogs.SelectRow(kSetList, 2);
    d_.dialogs.Click(zyrfav::kSettingsUp);
    d_.dialogs.Click(zyrfav::kSettingsSave);
    EXPECT_EQ(FavoriteSetting(), 1);
    // Third: shows the saved order.
    d_.LookInto(&views_);
    d_.dialogs.Close();
    EXPECT_EQ(FavoriteSetting(), 1);
    // Only the second and third runs queued a LookInto. views_[0] therefore shows the stored order
    // before the move, and views_[1] the order saved by the second run. Files added without a
    // display name are expected to show their base name.
    ASSERT_EQ(views_.size(), 2u);
    EXPECT_EQ(Names(views_[0], kSetList), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_EQ(Names(views_[1], kSetList), (std::vector<std::wstring>{L"a", L"c", L"b"}));
}

TEST_F(FavoriteDialogsTest, SavingStoresTheListWithoutVanishedProgramsAndSignals) {
    Exists(L"C:\\Apps\\a.exe");
    Exists(L"C:\\Apps\\c.exe");
    // The stored list holds an empty path and a program that does not exist. Save is expected to
    // write only the two that exist, in their order.
    Store({"C:\\Apps\\a.exe", "", "C:\\Apps\\gone.exe", "C:\\Apps\\c.exe"});
    // Creating the event first gives the save something to signal.
    const ports::Handle event = d_.session.Sync().CreateEventW(0, 0, L"Global\\QorWaitRegistryEvent");
    d_.dialogs.Click(zyrfav::kSettingsSave);
    EXPECT_EQ(FavoriteSetting(), 1);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"C:\\Apps\\a.exe", "C:\\Apps\\c.exe"}));
    EXPECT_EQ(d_.session.Sync().WaitForSingleObject(event, 0), ports::kWaitObject0);
    // Cancel signals nothing.
    d_.dialogs.Click(zyrfav::kSettingsCancel);
    EXPECT_EQ(FavoriteSetting(), 1);
    // The earlier wait already saw the save's signal, so a timeout here shows that Cancel set
    // nothing.
    EXPECT_EQ(d_.session.Sync().WaitForSingleObject(event, 0), ports::kWaitTimeout);
    d_.session.Sync().CloseHandle(event);
}

TEST_F(FavoriteDialogsTest, RowsDrawIconAndTwoLinesAndTheSelection) {
    Exists(L"C:\\Apps\\a.exe", L"Alpha", L"Application");
    Exists(L"C:\\Apps\\b.exe", L"Beta", L"Application");
    Store({"C:\\Apps\\a.exe", "C:\\Apps\\b.exe"});
    d_.dialogs.SelectRow(kSetList, 1);
    d_.LookInto(&views_);
    d_.dialogs.Close();
    EXPECT_EQ(FavoriteSetting(), 1);
    ASSERT_EQ(views_.size(), 1u);
    const host::ControlView* list = views_[0].Control(kSetList);
    // One painted entry per row.
    ASSERT_EQ(list->painted.size(), 2u);
    const wchar_t* names[] = {L"Alpha", L"Beta"};
    const wchar_t* icons[] = {L"icon of C:\\Apps\\a.exe", L"icon of C:\\Apps\\b.exe"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const host::PaintedRow& row = list->painted[static_cast<std::size_t>(i)];
        EXPECT_EQ(row.image, i);
        EXPECT_EQ(row.icon, icons[i]);
        // The icon is drawn 2 pixels in and the text starts right of the 32-pixel icon. Each row
        // is 32 + 4 + 4 = 40 pixels high.
        EXPECT_EQ(row.iconX, 2);
        EXPECT_EQ(row.lines, (std::vector<std::wstring>{names[i], L"Application"}));
        EXPECT_GT(row.textX, row.iconX + 32);
        EXPECT_EQ(row.height, 32 + 4 + 4); // the icon is taller than two lines of text
        // Row 1 was selected before the view was taken, so only it is highlighted and framed with
        // a focus rectangle.
        EXPECT_EQ(row.highlighted, i == 1);
        EXPECT_EQ(row.focusRect, i == 1);
    }
}

TEST_F(FavoriteDialogsTest, DialogsSpeakTheUserInterfaceLanguage) {
    struct Case {
        std::uint16_t ui;
        const wchar_t* title;
        const wchar_t* save;
        const wchar_t* addMore;
    };
    // Each case pairs a user-interface language value with the texts expected for it; the last
    // value expects the English texts.
    const Case cases[] = {
        {1031, L"Eigene Programme einstellen", L"Speichern", L"Hinzuf\u00fcgen..."},
        {1044, L"Mine favoritter-innstilling", L"Lagre", L"Legg til..."},
        {1041, L"\u30de\u30a4\u30d7\u30ed\u30b0\u30e9\u30e0\u8a2d\u5b9a", L"\u4fdd\u5b58",
         L"\u8ffd\u52a0..."},
        {1026, L"My Favorites Setting", L"Save", L"Add more..."},
    };
    Exists(L"C:\\Apps\\a.exe");
    Store({"C:\\Apps\\a.exe"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui);
        views_.clear();
        // The language is set before both dialogs open, so Add more carries the same language into
        // the settings dialog.
        d_.dialogs.SetUiLanguage(c.ui);
        d_.LookInto(&views_);
        d_.dialogs.Click(zyrfav::kPopupAddMore);
        d_.LookInto(&views_);
        d_.dialogs.Close();
        EXPECT_EQ(FavoriteShow(), 1);
        ASSERT_EQ(views_.size(), 2u);
        // Both dialogs share one title in each language.
        EXPECT_EQ(views_[0].title, c.title);
        EXPECT_EQ(views_[0].Control(zyrfav::kPopupAddMore)->text, c.addMore);
        EXPECT_EQ(views_[1].title, c.title);
        EXPECT_EQ(views_[1].Control(zyrfav::kSettingsSave)->text, c.save);
    }
}

TEST_F(FavoriteDialogsTest, SettingsDialogIsCentredAndOwnedByTheGivenWindow) {
    // A window created on the simulated desktop is passed as the owner before the dialog opens.
    const ports::WindowHandle owner = d_.windows.CreateWindow("#32770", "ZYRCtrl");
    EXPECT_EQ(SetFavoriteHWnd(owner), 1);
    d_.dialogs.SetScreenSize(1000, 800);
    Store({});
    d_.LookInto(&views_);
    d_.dialogs.Close();
    EXPECT_EQ(FavoriteSetting(), 1);
    ASSERT_EQ(views_.size(), 1u);
    const ports::Rect r = views_[0].rect;
    // Centred on a 1000 by 800 screen. For example, a width of 300 gives a left edge of (1000 -
    // 300) / 2 = 350.
    EXPECT_EQ(r.Left, (1000 - (r.Right - r.Left)) / 2);
    EXPECT_EQ(r.Top, (800 - (r.Bottom - r.Top)) / 2);
    EXPECT_EQ(views_[0].owner, owner);
    // Store({}) leaves the list empty, so the dialog opens with no rows.
    EXPECT_TRUE(views_[0].Control(kSetList)->rows.empty());
}

TEST_F(FavoriteDialogsTest, ExportsAreFoundByNameInTheInstalledLibrary) {
    // From here on the exports are reached only through name lookups in the installed library.
    zyrfav::InstallZyrFavoriteLibrary(d_.session.Modules());
    const ports::ModuleHandle module = d_.session.Modules().LoadLibraryA("ZYRFavorite.dll");
    ASSERT_NE(module, ports::kNoModule);
    using Setting = std::int32_t (*)();
    using SetOwner = std::int32_t (*)(ports::WindowHandle);
    auto setting = reinterpret_cast<Setting>(d_.session.Modules().GetProcAddress(module, "FavoriteSetting"));
    auto show = reinterpret_cast<Setting>(d_.session.Modules().GetProcAddress(module, "FavoriteShow"));
    auto owner = reinterpret_cast<SetOwner>(d_.session.Modules().GetProcAddress(module, "SetFavoriteHWnd"));
    ASSERT_NE(setting, nullptr);
    ASSERT_NE(show, nullptr);
    ASSERT_NE(owner, nullptr);
    // The owner set through the looked-up export must be the one reported by the dialog that the
    // looked-up FavoriteSetting opens.
    EXPECT_EQ(owner(ports::WindowHandle{0x1234}), 1);
    Store({});
    d_.LookInto(&views_);
    d_.dialogs.Close();
    EXPECT_EQ(setting(), 1);
    ASSERT_EQ(views_.size(), 1u);
    EXPECT_EQ(views_[0].owner, ports::WindowHandle{0x1234});
    d_.session.Modules().FreeLibrary(module);
}

} // namespace
