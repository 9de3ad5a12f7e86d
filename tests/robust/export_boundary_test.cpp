// The exception boundary of the libraries' exports: whatever a port raises inside ends at the export
// as its failure value, and the library answers the next call; the host's teardown of a blocked
// thread still passes through an export to the thread's start.
#include "ZYRFavorite/favorite_platform.h"
#include "ZYRFavorite/zyr_favorite.h"
#include "ZYRInst/inst_platform.h"
#include "ZYRInst/zyr_inst.h"
#include "ZYRUninst/delete_entry.h"
#include "ZYRUninst/uninst_platform.h"
#include "apix/apix_platform.h"
#include "apix/zyr_apix.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_device_manager.h"
#include "platform/host/host_files.h"
#include "platform/host/host_input.h"
#include "platform/host/host_processes.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_session_control.h"
#include "platform/host/host_user_desktop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

namespace {

// What a failing port raises: the standard library's out-of-memory, or anything at all.
enum class Raise { BadAlloc, Other };
// The kind of exception Fail() throws. It is a global that persists from one test to the next, so
// each test that depends on it assigns it first.
Raise g_raise = Raise::BadAlloc;
// An empty type that does not derive from std::exception. An export that handles only standard
// exceptions would let this one escape, and the EXPECT_NO_THROW check would then fail.
struct OtherFailure {};

// Marked [[noreturn]] so that every override below that returns a value can end in a call to
// Fail() with no return statement. It throws whichever kind g_raise selects.
[[noreturn]] void Fail() {
    if (g_raise == Raise::BadAlloc) {
        throw std::bad_alloc();
    }
    throw OtherFailure{};
}

// A window-list port on which every method throws through Fail(). A library loaded on it fails at
// its first window query.
class FailingWindows final : public ports::Windows {
public:
    ports::WindowHandle GetForegroundWindow() override { Fail(); }
    int GetClassNameA(ports::WindowHandle, char*, int) override { Fail(); }
    int GetWindowTextA(ports::WindowHandle, char*, int) override { Fail(); }
    ports::WindowHandle GetWindow(ports::WindowHandle, std::uint32_t) override { Fail(); }
    ports::WindowHandle GetDesktopWindow() override { Fail(); }
    ports::WindowHandle GetTopWindow(ports::WindowHandle) override { Fail(); }
    bool IsWindowVisible(ports::WindowHandle) override { Fail(); }
};

// An input port on which every method throws, covering synthesized input, program start, the
// working directory, hooks and the magnifier calls.
class FailingInput final : public ports::Input {
public:
    std::uint32_t SendInput(std::uint32_t, const ports::InputEvent*, std::int32_t) override { Fail(); }
    void keybd_event(std::uint8_t, std::uint8_t, std::uint32_t, std::uintptr_t) override { Fail(); }
    void mouse_event(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uintptr_t) override {
        Fail();
    }
    ports::InstanceHandle ShellExecuteA(ports::WindowHandle, const char*, const char*, const char*,
                                        const char*, std::int32_t) override {
        Fail();
    }
    ports::Bool SetCurrentDirectoryA(const char*) override { Fail(); }
    std::uint32_t GetCurrentDirectoryA(std::uint32_t, char*) override { Fail(); }
    ports::HookHandle SetWindowsHookExA(std::int32_t, ports::HookProc) override { Fail(); }
    ports::Bool UnhookWindowsHookEx(ports::HookHandle) override { Fail(); }
    ports::Bool MagInitialize() override { Fail(); }
    ports::Bool MagUninitialize() override { Fail(); }
    ports::Bool MagSetFullscreenTransform(float, std::int32_t, std::int32_t) override { Fail(); }
    ports::Bool MagGetFullscreenTransform(float*, std::int32_t*, std::int32_t*) override { Fail(); }
};

// A process-table port on which every method throws, including closing a handle and reading the
// command line.
class FailingProcesses final : public ports::Processes {
public:
    ports::Handle CreateToolhelp32Snapshot(std::uint32_t, std::uint32_t) override { Fail(); }
    bool Process32First(ports::Handle, ports::ProcessEntry32*) override { Fail(); }
    bool Process32Next(ports::Handle, ports::ProcessEntry32*) override { Fail(); }
    ports::Handle OpenProcess(std::uint32_t, bool, std::uint32_t) override { Fail(); }
    bool GetExitCodeProcess(ports::Handle, std::uint32_t*) override { Fail(); }
    bool TerminateProcess(ports::Handle, std::uint32_t) override { Fail(); }
    bool CloseHandle(ports::Handle) override { Fail(); }
    const char* GetCommandLineA() override { Fail(); }
    const wchar_t* GetCommandLineW() override { Fail(); }
};

// A device-setup port on which every method throws. The installer rows pass it so that any device
// step also fails.
class FailingSetup final : public ports::DeviceSetup {
public:
    ports::DevInfoSet SetupDiGetClassDevsA(const ports::Guid*, const char*, ports::WindowHandle,
                                           std::uint32_t) override {
        Fail();
    }
    bool SetupDiEnumDeviceInfo(ports::DevInfoSet, std::uint32_t, ports::SpDevInfoData*) override { Fail(); }
    bool SetupDiGetDeviceRegistryPropertyA(ports::DevInfoSet, const ports::SpDevInfoData*, std::uint32_t,
                                           std::uint32_t*, std::uint8_t*, std::uint32_t,
                                           std::uint32_t*) override {
        Fail();
    }
    bool SetupDiGetDeviceRegistryPropertyW(ports::DevInfoSet, const ports::SpDevInfoData*, std::uint32_t,
                                           std::uint32_t*, std::uint8_t*, std::uint32_t,
                                           std::uint32_t*) override {
        Fail();
    }
    bool SetupDiDestroyDeviceInfoList(ports::DevInfoSet) override { Fail(); }
    bool UpdateDriverForPlugAndPlayDevicesA(ports::WindowHandle, const char*, const char*, std::uint32_t,
                                            std::int32_t*) override {
        Fail();
    }
    bool UpdateDriverForPlugAndPlayDevicesW(ports::WindowHandle, const wchar_t*, const wchar_t*,
                                            std::uint32_t, std::int32_t*) override {
        Fail();
    }
};

// Every call raises except closing a key, which unwinding code may still do.
class FailingRegistry final : public ports::Registry {
public:
    ports::RegStatus RegOpenKeyExA(ports::RegKey, const char*, ports::RegSam, ports::RegKey*) override {
        Fail();
    }
    ports::RegStatus RegCreateKeyExA(ports::RegKey, const char*, ports::RegSam, ports::RegKey*,
                                     std::uint32_t*) override {
        Fail();
    }
    // If a key is closed from a destructor while an exception is unwinding, a second throw there
    // would end the process through std::terminate. Returning success lets that cleanup finish.
    ports::RegStatus RegCloseKey(ports::RegKey) override { return ports::kErrorSuccess; }
    ports::RegStatus RegQueryValueExA(ports::RegKey, const char*, std::uint32_t*, std::uint8_t*,
                                      std::uint32_t*) override {
        Fail();
    }
    ports::RegStatus RegSetValueExA(ports::RegKey, const char*, std::uint32_t, const std::uint8_t*,
                                    std::uint32_t) override {
        Fail();
    }
    ports::RegStatus RegDeleteValueA(ports::RegKey, const char*) override { Fail(); }
    ports::RegStatus RegDeleteKeyA(ports::RegKey, const char*) override { Fail(); }
    ports::RegStatus RegEnumValueA(ports::RegKey, std::uint32_t, char*, std::uint32_t*, std::uint32_t*,
                                   std::uint8_t*, std::uint32_t*) override {
        Fail();
    }
    ports::RegStatus RegQueryInfoKeyA(ports::RegKey, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                      std::uint32_t*, std::uint32_t*) override {
        Fail();
    }
    ports::RegStatus RegOpenKeyExW(ports::RegKey, const wchar_t*, ports::RegSam, ports::RegKey*) override {
        Fail();
    }
    ports::RegStatus RegCreateKeyExW(ports::RegKey, const wchar_t*, ports::RegSam, ports::RegKey*,
                                     std::uint32_t*) override {
        Fail();
    }
    ports::RegStatus RegQueryValueExW(ports::RegKey, const wchar_t*, std::uint32_t*, std::uint8_t*,
                                      std::uint32_t*) override {
        Fail();
    }
    ports::RegStatus RegSetValueExW(ports::RegKey, const wchar_t*, std::uint32_t, const std::uint8_t*,
                                    std::uint32_t) override {
        Fail();
    }
    ports::RegStatus RegDeleteValueW(ports::RegKey, const wchar_t*) override { Fail(); }
    ports::RegStatus RegDeleteKeyW(ports::RegKey, const wchar_t*) override { Fail(); }
    ports::RegStatus RegQueryInfoKeyW(ports::RegKey, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                      std::uint32_t*, std::uint32_t*) override {
        Fail();
    }
};

// Public: the rows of a table load the libraries through a reference to the fixture.
class ExportBoundary : public ::testing::Test {
public:
    // The scheduler is shut down before any library is unloaded. This ends simulated threads that
    // might still be running inside one of them. All three libraries are unloaded on every test,
    // even when a test loaded fewer.
    void TearDown() override {
        user.Scheduler().Shutdown();
        zyrapix::UnloadLibrary();
        zyrinst::UnloadLibrary();
        zyrfav::UnloadLibrary();
    }

    // Builds the hook library's platform in braces from the given input port, the given window
    // list and the simulated desktop's message port. Each table row calls this again before its
    // own call.
    void LoadApix(ports::Input* in, ports::Windows* w) { zyrapix::LoadLibraryOn({in, w, &user.Messages()}); }

    // The four ports under test are passed in. Messages, files, session and sync always come from
    // the simulated host, so a failure can only start in one of the four. The files port is the
    // fixture's own, where the test body writes the INF.
    void LoadInst(ports::Windows* w, ports::Processes* p, ports::Registry* r, ports::DeviceSetup* d) {
        zyrinst::Platform platform;
        platform.Registry = r;
        platform.Windows = w;
        platform.Messages = &user.Messages();
        platform.Processes = p;
        platform.Files = &files;
        platform.Setup = d;
        platform.Session = &session;
        platform.Sync = &user.Sync();
        zyrinst::LoadLibraryOn(platform);
    }

    // Members are built in declaration order. windows must come before user, which keeps a pointer
    // to it. files and registry must come before devices, which is built on both.
    host::HostDesktop windows;
    host::UserDesktop user{host::SchedulerMode::Deterministic, &windows};
    host::HostInput input;
    host::HostFiles files;
    host::HostRegistry registry;
    host::HostDeviceManager devices{files, registry};
    host::HostSessionControl session;
    host::HostProcesses processes;
    // The failing ports live in the fixture so that each row's load lambda can reach them through
    // the ExportBoundary reference it receives.
    FailingWindows failingWindows;
    FailingInput failingInput;
    FailingProcesses failingProcesses;
    FailingRegistry failingRegistry;
    FailingSetup failingSetup;
};

// Fourteen rows, each run once per exception kind, for 28 export calls. Every call must return its
// row's failure value without letting the exception out.
TEST_F(ExportBoundary, AnExceptionInsideAnExportEndsAsItsFailureValue) {
    // A row holds a label for the trace, a loader that installs the library on the row's ports,
    // the export call with its result widened to int64, and the value that export must return on
    // failure.
    struct Row {
        const char* name;
        std::function<void(ExportBoundary&)> load;
        std::function<std::int64_t()> call; // the export's result
        std::int64_t failure;
    };
    // The same path is written into the simulated file store below, so the install exports get
    // past the file step.
    const char* const inf = "C:\\Windows\\inf\\zyr.inf";
    // A writable buffer of the size the hook library expects, because ProcessMessage takes a char
    // pointer. The rows capture it by reference.
    char path[zyrapix::kPathBufferSize] = "C:\\Tools\\calc.exe";
    // The ProcessMessage rows differ only in their first argument, which chooses the path named in
    // each row's label. The window-command row gets the real input port, so its failure has to
    // come from the window list.
    const Row rows[] = {
        // The hook library on a failing input port and window list.
        {"SetMouseHookEx", [](ExportBoundary& t) { t.LoadApix(&t.failingInput, &t.failingWindows); },
         [] { return SetMouseHookEx(); }, 0},
        {"SetKBHookEx", [](ExportBoundary& t) { t.LoadApix(&t.failingInput, &t.failingWindows); },
         [] { return SetKBHookEx(); }, 0},
        {"ProcessMessage: a click", [](ExportBoundary& t) { t.LoadApix(&t.failingInput, &t.failingWindows); },
         [&] { return ProcessMessage(0, path, 0, 0, 0, 0, 0); }, 0},
        {"ProcessMessage: a window command",
         [](ExportBoundary& t) { t.LoadApix(&t.input, &t.failingWindows); },
         [&] { return ProcessMessage(22, path, 0, 0, 0, 0, 0); }, 0},
        {"ProcessMessage: a program",
         [](ExportBoundary& t) { t.LoadApix(&t.failingInput, &t.failingWindows); },
         [&] { return ProcessMessage(10, path, 0, 0, 0, 0, 0); }, 0},
        // The installer library on a failing window list, process table and registry.
        {"CheckTaskApl",
         [](ExportBoundary& t) {
             // The installer rows pass all four failing ports, so whichever port an export reaches
             // first throws. The task exports must return 0. InstallINF and ZYRInstall are held to
             // 2.
             t.LoadInst(&t.failingWindows, &t.failingProcesses, &t.failingRegistry, &t.failingSetup);
         },
         [] { return CheckTaskApl("ZYRCtrl"); }, 0},
        {"CloseTaskApl",
         [](ExportBoundary& t) {
             t.LoadInst(&t.failingWindows, &t.failingProcesses, &t.failingRegistry, &t.failingSetup);
         },
         [] { return CloseTaskApl("ZYRCtrl"); }, 0},
        {"TerminateTaskApl",
         [](ExportBoundary& t) {
             t.LoadInst(&t.failingWindows, &t.failingProcesses, &t.failingRegistry, &t.failingSetup);
         },
         [] { return TerminateTaskApl("ZYRCtrl.exe"); }, 0},
        {"InstallINF",
         [](ExportBoundary& t) {
             t.LoadInst(&t.failingWindows, &t.failingProcesses, &t.failingRegistry, &t.failingSetup);
         },
         [&] { return InstallINF(inf); }, 2},
        {"ZYRInstall",
         [](ExportBoundary& t) {
             t.LoadInst(&t.failingWindows, &t.failingProcesses, &t.failingRegistry, &t.failingSetup);
         },
         [&] { return ZYRInstall(ports::kNoWindow, ports::kNoModule, inf, 0); }, 2},
        {"Vurom_DeleteFile",
         [](ExportBoundary& t) {
             t.LoadInst(&t.failingWindows, &t.failingProcesses, &t.failingRegistry, &t.failingSetup);
         },
         [] {
             // Vurom_DeleteFile returns nothing, so the lambda returns 0 to match the row's
             // failure value. This row checks only that no exception escapes.
             Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
             return 0;
         },
         0},
        // The deferred deletion and the favourites library on a failing registry.
        {"ZYR_DeleteFile",
         [](ExportBoundary& t) {
             // This library is built on the real host ports except for the registry. Only a
             // registry access can throw here.
             zyruninst::Platform platform;
             platform.Registry = &t.failingRegistry;
             platform.Messages = &t.user.Messages();
             platform.Sync = &t.user.Sync();
             platform.Processes = &t.processes;
             platform.Files = &t.files;
             platform.Setup = &t.devices;
             platform.Session = &t.session;
             platform.System = &t.user.System();
             zyruninst::LoadDeleteLibraryOn(platform);
         },
         [] {
             // Like the row above, ZYR_DeleteFile has no result, so this row tests only that the
             // exception stops at the export.
             ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
             return 0;
         },
         0},
        {"FavoriteShow",
         [](ExportBoundary& t) {
             // The favourites library needs only a registry and sync. The registry is the failing
             // one.
             zyrfav::Platform platform;
             platform.Registry = &t.failingRegistry;
             platform.Sync = &t.user.Sync();
             zyrfav::LoadLibraryOn(platform);
         },
         [] { return FavoriteShow(); }, 0},
        {"FavoriteSetting",
         [](ExportBoundary& t) {
             zyrfav::Platform platform;
             platform.Registry = &t.failingRegistry;
             platform.Sync = &t.user.Sync();
             zyrfav::LoadLibraryOn(platform);
         },
         [] { return FavoriteSetting(); }, 0},
    };
    ASSERT_TRUE(files.WriteFile(inf, "[Version]\r\n")); // so the install step reaches the device setup
    // Each row runs first with std::bad_alloc and then with the non-standard OtherFailure, so both
    // a standard and a foreign exception must stop at the export.
    for (const Raise raise : {Raise::BadAlloc, Raise::Other}) {
        g_raise = raise;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (raise == Raise::BadAlloc ? " / bad_alloc" : " / other"));
            // The library is reloaded before every call, so each export runs on its own row's
            // ports and not on whatever the previous row left loaded.
            row.load(*this);
            // -1 differs from both failure values, 0 and 2. If the call throws and the assignment
            // never happens, EXPECT_EQ reports it as well.
            std::int64_t result = -1;
            EXPECT_NO_THROW(result = row.call());
            EXPECT_EQ(result, row.failure);
        }
    }
}

// A call that fails by exception must leave the library usable. The second export must succeed and
// change the shared state.
TEST_F(ExportBoundary, TheLibraryAnswersTheNextCallAfterAFailure) {
    // Set explicitly, because g_raise is global and the previous test may have left it at either
    // value.
    g_raise = Raise::Other;
    LoadApix(&failingInput, &failingWindows);
    // The first port call inside SetMouseHookEx throws OtherFailure, and the export reports the
    // failure as 0.
    EXPECT_EQ(SetMouseHookEx(), 0);
    // The library's lock was released by the unwinding: the next entry takes it again.
    EXPECT_EQ(SetHookFlag(zyrapix::kHookFlagAutoScroll, 1), 1);
    // The auto-scroll flag was stored, while the failed hook call left no mouse hook recorded in
    // the state.
    EXPECT_TRUE(zyrapix::CurrentState().AutoScroll);
    EXPECT_FALSE(zyrapix::CurrentState().MouseHook);
}

// Adapts the simulated thread-start signature to a std::function. The parameter points at a
// function object in the test's frame, which outlives the thread because the scheduler is shut
// down before the test returns.
std::uint32_t RunBody(void* parameter) {
    return (*static_cast<std::function<std::uint32_t()>*>(parameter))();
}

// A control center that hangs: its window exists but its thread never takes a message, so a close
// request sent to it never returns. Ending the session must end the installer's thread blocked in
// CloseTaskApl, not hand it a failure value to carry on with.
TEST_F(ExportBoundary, TheSessionsTeardownPassesThroughAnExport) {
    // Loaded on the simulated host's real ports, so CloseTaskApl can find the window and send it a
    // close request.
    LoadInst(&windows, &processes, &registry, &devices);
    ports::WindowClass windowClass;
    // The window procedure would answer any message, but it never runs, because the owning thread
    // never takes a message.
    windowClass.WndProc = [](ports::WindowHandle, std::uint32_t, ports::WParam,
                             ports::LParam) -> ports::LResult { return 0; };
    windowClass.ClassName = "Hung";
    // Registering the class must succeed before the hung thread can create a window of it.
    ASSERT_NE(user.Messages().RegisterClassA(&windowClass), 0);
    // Nothing in this test signals this event, so the wait in the hung thread never ends.
    const ports::Handle never = user.Sync().CreateEventA(1, 0, nullptr);
    // Creates a window titled with the name passed to CloseTaskApl, then blocks forever. That
    // thread owns the window and never takes its messages.
    std::function<std::uint32_t()> hung = [&] {
        user.Messages().CreateWindowExA(0, "Hung", "ZYRCtrl", 0, 0, 0, 1, 1, ports::kNoWindow, nullptr);
        user.Sync().WaitForSingleObject(never, ports::kInfinite);
        return 1u;
    };
    bool returned = false;
    std::intptr_t closeResult = -1;
    // returned and closeResult change only if CloseTaskApl comes back. The exit code 7 marks the
    // body finishing normally.
    std::function<std::uint32_t()> installer = [&] {
        closeResult = CloseTaskApl("ZYRCtrl");
        returned = true;
        return 7u;
    };
    // The hung thread starts first and runs until idle, so its window exists before the installer
    // looks for it.
    user.Sync().CreateThread(&RunBody, &hung, 0, nullptr);
    user.Scheduler().RunUntilIdle();
    const ports::Handle thread = user.Sync().CreateThread(&RunBody, &installer, 0, nullptr);
    // One simulated second lets the installer find the window and block on its unanswered close
    // request.
    user.Scheduler().RunFor(vclock::kSecond);
    EXPECT_EQ(user.Scheduler().LiveThreads(), 2u); // both wait: the close request is not answered

    // Shutdown has to end both blocked threads. The installer must be torn down inside the export,
    // not handed a result to act on.
    user.Scheduler().Shutdown();
    EXPECT_EQ(user.Scheduler().LiveThreads(), 0u);
    EXPECT_FALSE(returned) << "CloseTaskApl returned " << closeResult << " during the teardown";
    std::uint32_t code = 0;
    // The thread's exit code must be readable. It must not be 7, the value the lambda returns only
    // when CloseTaskApl came back.
    ASSERT_EQ(user.Sync().GetExitCodeThread(thread, &code), 1);
    EXPECT_NE(code, 7u);
}

} // namespace
