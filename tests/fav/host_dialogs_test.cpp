// The host dialog manager and shell on their own: list box rules, timers on the virtual clock, the
// open-file dialog's buffer, starts and the current folder.
#include "platform/host/host_dialogs.h"
#include "platform/host/host_shell.h"
#include "platform/kernel/virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// This is the module handle under which SetUp registers the one dialog description, so any other
// handle finds none.
constexpr ports::ModuleHandle kModule{0x5000};

// List box 10 is plain with strings. List box 11 adds variable owner draw, so each added row is
// measured. Button 12 is the only button, and no control has id 13.
const ports::DialogItemTemplate kItems[] = {
    {ports::ControlClass::ListBox, 10, 0, 0, 100, 100, ports::kLbsNotify | ports::kLbsHasStrings, nullptr},
    {ports::ControlClass::ListBox, 11, 0, 0, 100, 100,
     ports::kLbsNotify | ports::kLbsHasStrings | ports::kLbsOwnerDrawVariable, nullptr},
    {ports::ControlClass::Button, 12, 0, 0, 50, 14, 0, L"Go"},
};
// This is description id 77 with the items above. The last field is the item count and must match
// the array's three entries.
const ports::DialogTemplate kTemplate = {77, 200, 150, 0, L"Test", L"MS Shell Dlg", 8, kItems, 3};

// Messages the dialog procedure saw, in order.
struct Seen {
    // Every message Proc received, in arrival order, including those the manager sends on its own.
    std::vector<std::uint32_t> messages;
    // Filled from each WM_DELETEITEM, in the order the rows are handed back.
    std::vector<std::uintptr_t> deleted; // item data of WM_DELETEITEM
    // The raw wParam of each WM_COMMAND, so the control id and notification code can both be
    // checked.
    std::vector<ports::WParam> commands;
    // This optional hook runs after the message is recorded. It lets a test drive the dialog from
    // inside its own procedure, for example to send list box messages or end it.
    std::function<void(ports::WindowHandle, std::uint32_t, ports::WParam)> react;
};
// SetUp sets this and TearDown clears it. Proc dereferences it without a check, so a dialog may
// only run inside a test. It is the only way the plain function pointer Proc reaches the fixture.
thread_local Seen* tSeen = nullptr;

// Records the message and, for WM_DELETEITEM, the item data read from the DeleteItemStruct that
// lParam points at. For WM_COMMAND it records wParam, then calls react. It answers 1 to every
// message.
ports::IntPtr Proc(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                   ports::LParam lParam) {
    tSeen->messages.push_back(message);
    if (message == ports::kWmDeleteItem) {
        tSeen->deleted.push_back(reinterpret_cast<const ports::DeleteItemStruct*>(lParam)->ItemData);
    }
    if (message == ports::kWmCommand) {
        tSeen->commands.push_back(wParam);
    }
    if (tSeen->react) {
        tSeen->react(dialog, message, wParam);
    }
    return 1;
}

class HostDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tSeen = &seen_;
        // Language 1033 is registered. The lookup returns the template for id 77 only and nullptr
        // for any other id, which is how id 78 fails.
        dialogs_.RegisterDialogResources(
            kModule, {1033}, [](int id, std::uint16_t) { return id == 77 ? &kTemplate : nullptr; });
    }
    void TearDown() override { tSeen = nullptr; }
    // Runs description 77 modally with no owner and an init parameter of 0, and returns the
    // dialog's result.
    ports::IntPtr Run() { return dialogs_.DialogBoxParamW(kModule, 77, ports::kNoWindow, &Proc, 0); }

    host::HostDialogs dialogs_;
    Seen seen_;
};

TEST_F(HostDialogsTest, UnknownDescriptionFails) {
    // A wrong id and a wrong module both give -1 before any message reaches the procedure.
    EXPECT_EQ(dialogs_.DialogBoxParamW(kModule, 78, ports::kNoWindow, &Proc, 0), -1);
    EXPECT_EQ(dialogs_.DialogBoxParamW(ports::ModuleHandle{1}, 77, ports::kNoWindow, &Proc, 0), -1);
    EXPECT_TRUE(seen_.messages.empty());
}

TEST_F(HostDialogsTest, ListBoxRowsSelectionAndBounds) {
    // Every list box check runs on WM_INITDIALOG, because only there does the test hold the live
    // dialog handle d.
    seen_.react = [this](ports::WindowHandle d, std::uint32_t message, ports::WParam) {
        if (message != ports::kWmInitDialog) {
            return;
        }
        auto send = [&](std::uint32_t m, ports::WParam w, ports::LParam l) {
            return dialogs_.SendDlgItemMessageW(d, 10, m, w, l);
        };
        EXPECT_EQ(send(ports::kLbAddString, 0, reinterpret_cast<ports::LParam>(L"zeta")), 0);
        EXPECT_EQ(send(ports::kLbAddString, 0, reinterpret_cast<ports::LParam>(L"alpha")), 1); // not sorted
        EXPECT_EQ(send(ports::kLbGetCount, 0, 0), 2);
        EXPECT_EQ(send(ports::kLbGetCurSel, 0, 0), ports::kLbErr);
        EXPECT_EQ(send(ports::kLbSetCurSel, 1, 0), 1);
        // An out-of-range index answers kLbErr and also drops the selection of row 1, as the next
        // call shows.
        EXPECT_EQ(send(ports::kLbSetCurSel, 2, 0), ports::kLbErr); // out of range clears
        EXPECT_EQ(send(ports::kLbGetCurSel, 0, 0), ports::kLbErr);
        // An index of -1 clears the selection and still answers kLbErr.
        EXPECT_EQ(send(ports::kLbSetCurSel, static_cast<ports::WParam>(-1), 0), ports::kLbErr);
        // Row 1 holds "alpha", so the length is 5 characters with no terminator counted.
        EXPECT_EQ(send(ports::kLbGetTextLen, 1, 0), 5);
        EXPECT_EQ(send(ports::kLbGetTextLen, 7, 0), ports::kLbErr);
        wchar_t buffer[8] = {};
        // This returns the 4 characters copied; the 8-character buffer also takes the terminator.
        EXPECT_EQ(send(ports::kLbGetText, 0, reinterpret_cast<ports::LParam>(buffer)), 4);
        EXPECT_STREQ(buffer, L"zeta");
        EXPECT_EQ(send(ports::kLbGetText, 9, reinterpret_cast<ports::LParam>(buffer)), ports::kLbErr);
        EXPECT_EQ(send(ports::kLbSetItemData, 5, 42), ports::kLbErr);
        EXPECT_EQ(send(ports::kLbDeleteString, 5, 0), ports::kLbErr);
        // A delete answers the rows left: 2 added minus 1 deleted gives 1.
        EXPECT_EQ(send(ports::kLbDeleteString, 0, 0), 1);
        // An unknown control id answers 0, not kLbErr.
        EXPECT_EQ(dialogs_.SendDlgItemMessageW(d, 99, ports::kLbGetCount, 0, 0), 0); // no such control
    };
    // Close is called before Run and takes effect once the dialog runs. It reaches the procedure
    // as IDCANCEL, which this procedure ignores, so the manager must end the dialog itself with 0.
    dialogs_.Close();
    EXPECT_EQ(Run(), 0); // the procedure does not end the dialog on IDCANCEL: the user gives up
    bool forced = false;
    // A Forced entry in the log shows that the 0 came from the manager ending the dialog, not from
    // an EndDialog call.
    for (const host::DialogLogEntry& entry : dialogs_.Log()) {
        forced = forced || entry.kind == host::DialogLogEntry::Kind::Forced;
    }
    EXPECT_TRUE(forced);
}

TEST_F(HostDialogsTest, OwnerDrawnRowsAreMeasuredAndTheirDataHandedBackOnDelete) {
    seen_.react = [this](ports::WindowHandle d, std::uint32_t message, ports::WParam wParam) {
        if (message == ports::kWmInitDialog) {
            // AddString answers the new row's index, 0, 1 and 2 here, so the data goes to the row
            // just added. Deleting row 1 then hands back 102 at once.
            for (std::uintptr_t data : {101u, 102u, 103u}) {
                const ports::LResult row = dialogs_.SendDlgItemMessageW(
                    d, 11, ports::kLbAddString, 0, reinterpret_cast<ports::LParam>(L"r"));
                dialogs_.SendDlgItemMessageW(d, 11, ports::kLbSetItemData, static_cast<ports::WParam>(row),
                                             static_cast<ports::LParam>(data));
            }
            dialogs_.SendDlgItemMessageW(d, 11, ports::kLbDeleteString, 1, 0);
        }
        if (message == ports::kWmCommand && (wParam & 0xFFFF) == ports::kIdCancel) {
            // Ends the dialog with 5 when the queued Close arrives as IDCANCEL.
            dialogs_.EndDialog(d, 5);
        }
    };
    dialogs_.Close();
    EXPECT_EQ(Run(), 5);
    int measured = 0;
    for (std::uint32_t m : seen_.messages) {
        measured += m == ports::kWmMeasureItem ? 1 : 0;
    }
    // Three adds give three measurements; a delete measures nothing.
    EXPECT_EQ(measured, 3);
    // The deleted row first, the rest when the dialog ends.
    EXPECT_EQ(seen_.deleted, (std::vector<std::uintptr_t>{102, 101, 103}));
}

TEST_F(HostDialogsTest, TimersRunOnTheVirtualClockAndStopWhenKilled) {
    std::vector<vclock::Time> fired;
    // Timer 7 repeats every 300 ms on the virtual clock. The second WM_TIMER kills it, and any
    // WM_COMMAND, here the one from Close, ends the dialog with 1.
    seen_.react = [this, &fired](ports::WindowHandle d, std::uint32_t message, ports::WParam wParam) {
        if (message == ports::kWmInitDialog) {
            dialogs_.SetTimer(d, 7, 300);
        }
        if (message == ports::kWmTimer && wParam == 7) {
            fired.push_back(vclock::Now());
            if (fired.size() == 2) {
                dialogs_.KillTimer(d, 7);
            }
        }
        if (message == ports::kWmCommand) {
            dialogs_.EndDialog(d, 1);
        }
    };
    const vclock::Time start = vclock::Now();
    // Like Close and Click, these waits are called before Run and act during the dialog's run, in
    // order: two 1000 ms waits, then the close.
    dialogs_.Wait(1000);
    dialogs_.Wait(1000);
    dialogs_.Close();
    EXPECT_EQ(Run(), 1);
    // One WM_TIMER per expiry that the dialog had time to see; none after the kill.
    ASSERT_EQ(fired.size(), 2u);
    // The timer is due at 300 ms, but its WM_TIMER is only seen once the first 1000 ms wait ends.
    EXPECT_EQ(fired[0] - start, 1000 * vclock::kMillisecond); // queued at 300 ms, seen after the wait
    // Nothing is left pending on the virtual clock after the kill and the dialog's end.
    EXPECT_EQ(vclock::Pending(0), false);
}

TEST_F(HostDialogsTest, ClicksReachEnabledButtonsOnly) {
    seen_.react = [this](ports::WindowHandle d, std::uint32_t message, ports::WParam wParam) {
        if (message == ports::kWmInitDialog) {
            // EnableWindow with 0 disables button 12. The answer 0 says the button was enabled
            // until then.
            EXPECT_EQ(dialogs_.EnableWindow(dialogs_.GetDlgItem(d, 12), 0), 0);
        }
        if (message == ports::kWmCommand && (wParam & 0xFFFF) == ports::kIdCancel) {
            dialogs_.EndDialog(d, 2);
        }
    };
    // A click on the disabled button 12 and one on the absent id 13 produce no WM_COMMAND. The
    // only command is IDCANCEL from Close, with notification code 0.
    dialogs_.Click(12);
    dialogs_.Click(13);
    dialogs_.Close();
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(seen_.commands, std::vector<ports::WParam>{ports::MakeCommandWParam(ports::kIdCancel, 0)});
}

TEST_F(HostDialogsTest, EachDialogOpenedAfterTheLastClosedActivatesTheApplicationAgain) {
    // Closing its only dialog leaves the application without a window to be active in, so the next
    // one is told the activation again (a program that takes the focus then does so every time).
    seen_.react = [this](ports::WindowHandle d, std::uint32_t message, ports::WParam wParam) {
        if (message == ports::kWmCommand && (wParam & 0xFFFF) == ports::kIdCancel) {
            dialogs_.EndDialog(d, 2);
        }
    };
    // Two runs show the second dialog again gets exactly one WM_ACTIVATEAPP, and that the
    // application is inactive after each run.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        seen_.messages.clear();
        dialogs_.Close();
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(std::count(seen_.messages.begin(), seen_.messages.end(), ports::kWmActivateApp), 1);
        EXPECT_FALSE(dialogs_.ApplicationActive());
    }
}

TEST_F(HostDialogsTest, OpenFileAnswerNeedsRoomForThePath) {
    struct Case {
        std::uint32_t maxFile;
        bool accepted;
    };
    // The path has 15 characters, so it needs 16 slots with the terminator. MaxFile 15 is refused
    // and 16 is the smallest size accepted.
    const std::wstring answer = L"C:\\Dir\\prog.exe"; // 15 characters
    for (const Case& c : {Case{15, false}, Case{16, true}, Case{400, true}}) {
        SCOPED_TRACE(c.maxFile);
        // Four spare '#' past MaxFile would show any write beyond the declared size.
        std::vector<wchar_t> buffer(c.maxFile + 4, L'#');
        ports::OpenFileNameW ofn;
        ofn.File = buffer.data();
        ofn.MaxFile = c.maxFile;
        // The answer is queued again before each call.
        dialogs_.AnswerOpenFile(answer);
        EXPECT_EQ(dialogs_.GetOpenFileNameW(&ofn), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(std::wstring(buffer.data()), answer);
            // FileOffset 7 indexes "prog.exe" after the 7 characters "C:\Dir\". FileExtension 12
            // indexes "exe" just past the dot at 11.
            EXPECT_EQ(ofn.FileOffset, 7);
            EXPECT_EQ(ofn.FileExtension, 12);
        }
        EXPECT_EQ(buffer[c.maxFile], L'#'); // nothing written past the buffer
    }
}

TEST(HostShellTest, StartsResolveAgainstTheCurrentFolder) {
    host::HostShell shell;
    shell.AddFolder(L"C:\\Apps");
    shell.AddFile(L"C:\\Apps\\tool.exe");
    // This folder was never added, so the call fails with 0.
    EXPECT_EQ(shell.SetCurrentDirectoryW(L"C:\\Nowhere"), 0);
    // Adding a file adds its parent folders too, so C:\Deep and C:\Deep\Er become valid current
    // folders.
    shell.AddFile(L"C:\\Deep\\Er\\x.exe"); // its folders come with it
    EXPECT_EQ(shell.SetCurrentDirectoryW(L"C:\\Deep"), 1);
    EXPECT_EQ(shell.SetCurrentDirectoryW(L"C:\\Deep\\Er"), 1);
    EXPECT_EQ(shell.SetCurrentDirectoryW(L"C:\\Deep\\Er\\x.exe"), 0); // a file is no folder
    // Folder names match without regard to case, and the stored spelling "C:\Apps" becomes
    // current, as the first start's record shows.
    EXPECT_EQ(shell.SetCurrentDirectoryW(L"c:\\apps"), 1);
    wchar_t small[4];
    // Four slots are too few, so the call answers the size needed: 7 characters of "C:\Apps" plus
    // the terminator gives 8.
    EXPECT_EQ(shell.GetCurrentDirectoryW(4, small), 8u); // the size needed
    // A bare name resolves against the current folder, and success is any value above 32.
    EXPECT_GT(static_cast<std::uintptr_t>(
                  shell.ShellExecuteW(ports::kNoWindow, nullptr, L"tool.exe", nullptr, nullptr, 1)),
              32u);
    // No such file was added, so the start fails but is still recorded, with started false.
    EXPECT_EQ(static_cast<std::uintptr_t>(
                  shell.ShellExecuteA(ports::kNoWindow, "open", "C:\\x.exe", nullptr, nullptr, 1)),
              ports::kShellErrFileNotFound);
    ports::ShellExecuteInfoW info;
    // The upper-case full path finds the file because matching ignores case.
    info.File = L"C:\\APPS\\TOOL.EXE";
    EXPECT_EQ(shell.ShellExecuteExW(&info), 1);
    // Every attempt is recorded in call order, failed ones included, which gives three.
    const std::vector<host::ShellStart> starts = shell.Starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].resolved, L"C:\\Apps\\tool.exe");
    EXPECT_EQ(starts[0].currentDirectory, L"C:\\Apps");
    EXPECT_FALSE(starts[1].started);
    EXPECT_TRUE(starts[2].started);
    ports::ShFileInfoW fileInfo;
    // A file that was never added gives 0.
    EXPECT_EQ(shell.SHGetFileInfoW(L"C:\\Apps\\missing.exe", 0, &fileInfo, sizeof(fileInfo),
                                   ports::kShgfiDisplayName),
              0u);
    EXPECT_EQ(shell.SHGetFileInfoW(L"C:\\Apps\\tool.exe", 0, &fileInfo, sizeof(fileInfo),
                                   ports::kShgfiDisplayName | ports::kShgfiTypeName),
              1u);
    // The display name drops the extension, and an .exe has the type name "Application".
    EXPECT_STREQ(fileInfo.DisplayName, L"tool");
    EXPECT_STREQ(fileInfo.TypeName, L"Application");
}

} // namespace
