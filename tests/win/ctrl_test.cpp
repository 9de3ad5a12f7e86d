// The control center program under Wine, started from the package folder without the driver: it
// comes up and waits in its message loop, a second instance ends at once and leaves the first
// running, and the broadcast close message ends the first. Every wait is on the processes
// themselves (bounded, so a hang fails the test instead of stopping the run).
//
// Without the driver the notification area shows the error icon: the test finds the icon in Wine's
// tray window by comparing what is on the screen with every tray icon of the program drawn the same
// way, right-clicks it and takes a picture of the menu that opens (a CI artifact under the build
// folder), then checks that the picture decodes and is not blank.
#include "ZYRCtrl/ctrl_desktop.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <initguid.h>

#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kInstanceMutex = "{5D2A7C41-8E3F-4b6d-A1C9-3F07E2B5D864}";
constexpr DWORD kBound = 60000;

std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

bool Start(PROCESS_INFORMATION* process) {
    const std::string folder = WindowsPath(ZYR_WINE_PACKAGE_DIR);
    const std::string exe = folder + "\\ZYRCtrl.exe";
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    return ::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, process) != 0;
}

void Close(PROCESS_INFORMATION* process) {
    if (::WaitForSingleObject(process->hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process->hProcess, 1);
        ::WaitForSingleObject(process->hProcess, kBound);
    }
    ::CloseHandle(process->hThread);
    ::CloseHandle(process->hProcess);
}

TEST(ControlCenter, SingleInstanceAndCloseMessage) {
    PROCESS_INFORMATION first = {};
    ASSERT_TRUE(Start(&first)) << "error " << ::GetLastError();
    // Up once its message loop waits for input; by then the instance mutex exists.
    ASSERT_EQ(::WaitForInputIdle(first.hProcess, kBound), 0u);
    const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutex);
    EXPECT_NE(mutex, nullptr);
    if (mutex != nullptr) {
        ::CloseHandle(mutex);
    }

    PROCESS_INFORMATION second = {};
    ASSERT_TRUE(Start(&second));
    EXPECT_EQ(::WaitForSingleObject(second.hProcess, kBound), WAIT_OBJECT_0);
    DWORD code = 1234;
    ::GetExitCodeProcess(second.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(::WaitForSingleObject(first.hProcess, 0),
              static_cast<DWORD>(WAIT_TIMEOUT)); // the first runs on
    Close(&second);

    const UINT closeMessage = ::RegisterWindowMessageA("RegZYRCloseWM");
    ASSERT_NE(closeMessage, 0u);
    ASSERT_TRUE(::PostMessageA(HWND_BROADCAST, closeMessage, 0, 0));
    EXPECT_EQ(::WaitForSingleObject(first.hProcess, kBound), WAIT_OBJECT_0);
    Close(&first);

    // Gone with its mutex.
    const HANDLE after = ::OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutex);
    EXPECT_EQ(after, nullptr);
    if (after != nullptr) {
        ::CloseHandle(after);
    }
}

// ---- Pictures ----

// 32-bit BGRX pixels, top row first.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int x, int y) const {
        return Pixels[static_cast<std::size_t>(y) * Width + x] & 0xFFFFFF;
    }
};

// Draws into a fresh 32-bit bitmap of the given size through `draw`, then copies the pixels out.
template <typename Draw>
Picture Paint(int width, int height, Draw draw) {
    Picture picture;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC memory = ::CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory == nullptr || bitmap == nullptr || bits == nullptr) {
        return picture;
    }
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    draw(memory);
    ::GdiFlush();
    picture.Width = width;
    picture.Height = height;
    const auto* first = static_cast<const std::uint32_t*>(bits);
    picture.Pixels.assign(first, first + static_cast<std::size_t>(width) * height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return picture;
}

Picture CaptureScreen(const RECT& area) {
    return Paint(area.right - area.left, area.bottom - area.top, [&](HDC memory) {
        const HDC screen = ::GetDC(nullptr);
        ::BitBlt(memory, 0, 0, area.right - area.left, area.bottom - area.top, screen, area.left, area.top,
                 SRCCOPY | CAPTUREBLT);
        ::ReleaseDC(nullptr, screen);
    });
}

Picture DrawIcon(HICON icon, int size, std::uint32_t background) {
    return Paint(size, size, [&](HDC memory) {
        const RECT all = {0, 0, size, size};
        const HBRUSH brush =
            ::CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
        ::FillRect(memory, &all, brush);
        ::DeleteObject(brush);
        ::DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    });
}

// Sum of the channel differences of `icon` laid on `screen` at (x, y).
long long Difference(const Picture& screen, int x, int y, const Picture& icon) {
    long long sum = 0;
    for (int row = 0; row < icon.Height; ++row) {
        for (int column = 0; column < icon.Width; ++column) {
            const std::uint32_t a = screen.At(x + column, y + row);
            const std::uint32_t b = icon.At(column, row);
            for (int shift = 0; shift < 24; shift += 8) {
                sum +=
                    std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
            }
        }
    }
    return sum;
}

int ColoursIn(const Picture& picture, const RECT& area) {
    std::set<std::uint32_t> colours;
    for (int y = std::max(0L, area.top); y < std::min<long>(picture.Height, area.bottom); ++y) {
        for (int x = std::max(0L, area.left); x < std::min<long>(picture.Width, area.right); ++x) {
            colours.insert(picture.At(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

// PNG files through the system's imaging component (Wine's own encoder and decoder).
class Imaging {
public:
    Imaging() {
        initialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(&factory_));
    }
    ~Imaging() {
        if (factory_ != nullptr) {
            factory_->Release();
        }
        if (initialised_) {
            ::CoUninitialize();
        }
    }
    bool Save(const Picture& picture, const std::wstring& path) {
        if (factory_ == nullptr || picture.Pixels.empty()) {
            return false;
        }
        IWICStream* stream = nullptr;
        IWICBitmapEncoder* encoder = nullptr;
        IWICBitmapFrameEncode* frame = nullptr;
        bool ok = SUCCEEDED(factory_->CreateStream(&stream)) &&
                  SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
                  SUCCEEDED(factory_->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
                  SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
                  SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
                  SUCCEEDED(frame->Initialize(nullptr)) &&
                  SUCCEEDED(frame->SetSize(picture.Width, picture.Height));
        if (ok) {
            WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
            ok = SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR;
        }
        if (ok) {
            std::vector<BYTE> rows(static_cast<std::size_t>(picture.Width) * 3 * picture.Height);
            for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
                rows[i * 3 + 0] = static_cast<BYTE>(picture.Pixels[i] & 0xFF);
                rows[i * 3 + 1] = static_cast<BYTE>((picture.Pixels[i] >> 8) & 0xFF);
                rows[i * 3 + 2] = static_cast<BYTE>((picture.Pixels[i] >> 16) & 0xFF);
            }
            ok = SUCCEEDED(frame->WritePixels(picture.Height, picture.Width * 3,
                                              static_cast<UINT>(rows.size()), rows.data())) &&
                 SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
        }
        for (IUnknown* object : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                                 static_cast<IUnknown*>(stream)}) {
            if (object != nullptr) {
                object->Release();
            }
        }
        return ok;
    }
    // Empty when the file does not decode.
    Picture Load(const std::wstring& path) {
        Picture picture;
        if (factory_ == nullptr) {
            return picture;
        }
        IWICBitmapDecoder* decoder = nullptr;
        IWICBitmapFrameDecode* frame = nullptr;
        IWICFormatConverter* converter = nullptr;
        UINT width = 0;
        UINT height = 0;
        bool ok = SUCCEEDED(factory_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                                WICDecodeMetadataCacheOnDemand, &decoder)) &&
                  SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
                  width > 0 && height > 0 && SUCCEEDED(factory_->CreateFormatConverter(&converter)) &&
                  SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                                  nullptr, 0.0, WICBitmapPaletteTypeCustom));
        if (ok) {
            picture.Pixels.resize(static_cast<std::size_t>(width) * height);
            ok = SUCCEEDED(converter->CopyPixels(nullptr, width * 4,
                                                 static_cast<UINT>(picture.Pixels.size() * 4),
                                                 reinterpret_cast<BYTE*>(picture.Pixels.data())));
            picture.Width = static_cast<int>(width);
            picture.Height = static_cast<int>(height);
        }
        for (IUnknown* object : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                                 static_cast<IUnknown*>(decoder)}) {
            if (object != nullptr) {
                object->Release();
            }
        }
        return ok ? picture : Picture{};
    }

private:
    bool initialised_ = false;
    IWICImagingFactory* factory_ = nullptr;
};

// ---- The tray ----

const std::string kScreenshotDir = WindowsPath(ZYR_WINE_SCREENSHOT_DIR);
const std::string kMenuPicture = kScreenshotDir + "\\tray_menu.png";
const std::string kMenuRect = kScreenshotDir + "\\tray_menu.rect";

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

struct WindowSearch {
    DWORD ProcessId = 0;
    const char* ClassName = nullptr;
    bool VisibleOnly = false;
    HWND Found = nullptr;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    if ((search->ProcessId == 0 || process == search->ProcessId) && std::string(name) == search->ClassName &&
        (!search->VisibleOnly || ::IsWindowVisible(window))) {
        search->Found = window;
        return FALSE;
    }
    return TRUE;
}

HWND TopWindowOf(DWORD processId, const char* className, bool visibleOnly) {
    WindowSearch search;
    search.ProcessId = processId;
    search.ClassName = className;
    search.VisibleOnly = visibleOnly;
    ::EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// Waits (bounded) for `ready` while the process runs; each round waits on the process itself.
template <typename Ready>
bool WaitFor(HANDLE process, Ready ready) {
    for (int round = 0; round < 400; ++round) {
        if (ready()) {
            return true;
        }
        if (::WaitForSingleObject(process, 50) != WAIT_TIMEOUT) {
            return false;
        }
    }
    return ready();
}

struct IconMatch {
    int Resource = 0;
    RECT Place = {};     // on the screen
    double Mean = 1e9;   // mean channel difference per pixel
    double Runner = 1e9; // the same for the best other icon
};

// Which of the program's tray icons Wine's tray window shows, and where: the icon of `probe` is
// slid over the window at the sizes a tray draws icons in, and at the best place every tray icon is
// compared.
IconMatch FindTrayIcon(HWND tray, HMODULE images, int probe) {
    IconMatch match;
    RECT client = {};
    ::GetClientRect(tray, &client);
    POINT origin = {0, 0};
    ::ClientToScreen(tray, &origin);
    const RECT area = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const Picture screen = CaptureScreen(area);
    if (screen.Pixels.empty()) {
        return match;
    }
    // The tray's face: icons sit at the left end of the window.
    const std::uint32_t background = screen.At(screen.Width - 1, screen.Height - 1);
    // Mean difference per pixel (in 1/1024), so that sizes compare fairly.
    long long best = LLONG_MAX;
    int bestX = 0;
    int bestY = 0;
    int bestSize = 0;
    const HICON probeIcon = ::LoadIconA(images, MAKEINTRESOURCEA(probe));
    for (const int size : {16, 14, 18, 20, 24, 32}) {
        const Picture drawn = DrawIcon(probeIcon, size, background);
        for (int y = 0; y + size <= screen.Height; ++y) {
            for (int x = 0; x + size <= screen.Width; ++x) {
                const long long difference = Difference(screen, x, y, drawn) * 1024 / (size * size);
                if (difference < best) {
                    best = difference;
                    bestX = x;
                    bestY = y;
                    bestSize = size;
                }
            }
        }
    }
    if (bestSize == 0) {
        return match;
    }
    const double pixels = 3.0 * bestSize * bestSize;
    for (const int resource : zyrctrl::kTrayIcons) {
        const Picture drawn = DrawIcon(::LoadIconA(images, MAKEINTRESOURCEA(resource)), bestSize, background);
        const double mean = static_cast<double>(Difference(screen, bestX, bestY, drawn)) / pixels;
        if (mean < match.Mean) {
            match.Runner = match.Mean;
            match.Mean = mean;
            match.Resource = resource;
        } else if (mean < match.Runner) {
            match.Runner = mean;
        }
    }
    match.Place = {area.left + bestX, area.top + bestY, area.left + bestX + bestSize,
                   area.top + bestY + bestSize};
    return match;
}

void Click(DWORD down, DWORD up) {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = down;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = up;
    ::SendInput(2, inputs, sizeof(INPUT));
}

// Without the driver the control center shows the error icon (228); a right click on
// it opens the tray menu of the user's language, which the picture shows.
TEST(ControlCenter, ErrorIconAndItsMenuOnTheScreen) {
    // No picture of an earlier run may stand in for this one.
    ::DeleteFileA(kMenuPicture.c_str());
    ::DeleteFileA(kMenuRect.c_str());
    PROCESS_INFORMATION control = {};
    ASSERT_TRUE(Start(&control)) << "error " << ::GetLastError();
    ASSERT_EQ(::WaitForInputIdle(control.hProcess, kBound), 0u);
    const HWND main = TopWindowOf(control.dwProcessId, "#32770", false);
    ASSERT_NE(main, nullptr);

    // The icon is there under the control center's window and identifier (an empty change of it
    // succeeds only for an icon that exists).
    NOTIFYICONDATAA probe = {};
    probe.cbSize = sizeof(probe);
    probe.hWnd = main;
    probe.uID = ::RegisterWindowMessageA("ZYRWare");
    EXPECT_TRUE(WaitFor(control.hProcess, [&] { return ::Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE; }));

    const std::string exe = WindowsPath(ZYR_WINE_PACKAGE_DIR) + "\\ZYRCtrl.exe";
    const HMODULE images = ::LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(images, nullptr);
    HWND tray = nullptr;
    ASSERT_TRUE(WaitFor(control.hProcess, [&] {
        tray = ::FindWindowA(nullptr, "Wine System Tray");
        return tray != nullptr && ::IsWindowVisible(tray);
    })) << "no tray window of Wine";
    IconMatch match;
    ASSERT_TRUE(WaitFor(control.hProcess,
                        [&] {
                            match = FindTrayIcon(tray, images, 228);
                            return match.Mean < 12.0;
                        }))
        << "no tray icon like 228 on the screen (mean difference " << match.Mean << ")";
    EXPECT_EQ(match.Resource, 228);
    EXPECT_LT(match.Mean * 2, match.Runner) << "228 is not clearly the icon shown";
    ::FreeLibrary(images);

    // A real right click on the icon: the menu opens at the pointer.
    ::SetCursorPos((match.Place.left + match.Place.right) / 2, (match.Place.top + match.Place.bottom) / 2);
    Click(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    HWND menu = nullptr;
    EXPECT_TRUE(WaitFor(control.hProcess, [&] {
        menu = TopWindowOf(0, "#32768", true);
        return menu != nullptr;
    })) << "no menu after the right click";
    if (menu != nullptr) {
        RECT place = {};
        ::GetWindowRect(menu, &place);
        // One settled frame: the menu window is mapped and painted once the control center waits
        // for input again inside the menu's loop.
        ::WaitForInputIdle(control.hProcess, kBound);
        ::UpdateWindow(menu);
        const RECT screenArea = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        const Picture screen = CaptureScreen(screenArea);
        ::CreateDirectoryA(kScreenshotDir.c_str(), nullptr);
        Imaging imaging;
        EXPECT_TRUE(imaging.Save(screen, Wide(kMenuPicture))) << kMenuPicture;
        FILE* file = std::fopen(kMenuRect.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "%ld %ld %ld %ld\n", place.left, place.top, place.right - place.left,
                     place.bottom - place.top);
        std::fclose(file);
        // Dismissed with Escape, nothing chosen.
        ::keybd_event(VK_ESCAPE, 0, 0, 0);
        ::keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_TRUE(WaitFor(control.hProcess, [&] { return TopWindowOf(0, "#32768", true) == nullptr; }));
    }

    const UINT closeMessage = ::RegisterWindowMessageA("RegZYRCloseWM");
    ASSERT_TRUE(::PostMessageA(HWND_BROADCAST, closeMessage, 0, 0));
    EXPECT_EQ(::WaitForSingleObject(control.hProcess, kBound), WAIT_OBJECT_0);
    Close(&control);
    // Its icon went with it.
    EXPECT_FALSE(::Shell_NotifyIconA(NIM_MODIFY, &probe));
}

// The picture decodes, has more than a few colours, and the menu's area is not one flat colour
// (its texts are on it).
TEST(ControlCenter, TrayMenuPictureIsNotBlank) {
    Imaging imaging;
    const Picture picture = imaging.Load(Wide(kMenuPicture));
    ASSERT_FALSE(picture.Pixels.empty()) << kMenuPicture << " does not decode";
    EXPECT_EQ(picture.Width, ::GetSystemMetrics(SM_CXSCREEN));
    const RECT whole = {0, 0, picture.Width, picture.Height};
    EXPECT_GT(ColoursIn(picture, whole), 8);
    FILE* file = std::fopen(kMenuRect.c_str(), "r");
    ASSERT_NE(file, nullptr) << kMenuRect;
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    const int read = std::fscanf(file, "%ld %ld %ld %ld", &x, &y, &width, &height);
    std::fclose(file);
    ASSERT_EQ(read, 4);
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 10);
    const RECT menu = {x, y, x + width, y + height};
    EXPECT_GE(ColoursIn(picture, menu), 3) << "the menu's area is flat";
    // Dark text on a light face: both kinds of pixel are inside the menu.
    int dark = 0;
    int light = 0;
    for (long row = std::max(0L, y); row < std::min<long>(picture.Height, y + height); ++row) {
        for (long column = std::max(0L, x); column < std::min<long>(picture.Width, x + width); ++column) {
            const std::uint32_t p = picture.At(static_cast<int>(column), static_cast<int>(row));
            const int sum = static_cast<int>((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
            dark += sum < 150 ? 1 : 0;
            light += sum > 450 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 20);
    EXPECT_GT(light, 20);
}

// ---- One box per failure ----

struct BoxSearch {
    DWORD ProcessId = 0;
    HWND Skip = nullptr;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectBoxes(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    if (process == search->ProcessId && window != search->Skip && std::string(name) == "#32770" &&
        ::IsWindowVisible(window)) {
        search->Found.push_back(window);
    }
    return TRUE;
}

// The visible dialog boxes of a process (its hidden main window left out).
std::vector<HWND> BoxesOf(DWORD processId, HWND skip) {
    BoxSearch search;
    search.ProcessId = processId;
    search.Skip = skip;
    ::EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// A box's caption and the texts of its static controls, joined.
std::string BoxText(HWND box, std::string* caption) {
    char text[256] = {};
    ::GetWindowTextA(box, text, sizeof text);
    *caption = text;
    std::string all;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = {};
        ::GetClassNameA(child, name, sizeof name);
        if (::lstrcmpiA(name, "Static") == 0) {
            char line[256] = {};
            ::GetWindowTextA(child, line, sizeof line);
            all += line;
        }
    }
    return all;
}

std::string SystemFolderFile(const char* name) {
    char folder[MAX_PATH] = {};
    ::GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\System32\\" + name;
}

DWORD WINAPI StartWithShellUi(LPVOID parameter) {
    const std::wstring file = Wide(*static_cast<const std::string*>(parameter));
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) ? 1 : 0;
}

// With the settings applets missing, "Property of Solvane" and a double click on the icon each show
// exactly one box: the control center's "Open Failed!". The shell, asked without its no-error-UI
// flag, would show a box of its own first (this program shows that it does, as a control).
TEST(ControlCenter, AFailedAppletStartShowsExactlyOneBox) {
    for (const char* applet : {"ZYRUI.cpl", "Main.cpl"}) {
        ASSERT_EQ(::GetFileAttributesA(SystemFolderFile(applet).c_str()), INVALID_FILE_ATTRIBUTES)
            << applet << " exists on this machine";
    }
    // The control: a start without the flag from this process brings up the shell's own box.
    {
        std::string missing = SystemFolderFile("ZYRUI.cpl");
        const HANDLE thread = ::CreateThread(nullptr, 0, StartWithShellUi, &missing, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        std::vector<HWND> shellBoxes;
        const bool shown = WaitFor(thread, [&] {
            shellBoxes = BoxesOf(::GetCurrentProcessId(), nullptr);
            return !shellBoxes.empty();
        });
        EXPECT_TRUE(shown) << "the shell showed no box of its own for a missing file";
        for (const HWND box : shellBoxes) {
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            ::PostMessageA(box, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(::WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
        ::CloseHandle(thread);
    }

    PROCESS_INFORMATION control = {};
    ASSERT_TRUE(Start(&control)) << "error " << ::GetLastError();
    ASSERT_EQ(::WaitForInputIdle(control.hProcess, kBound), 0u);
    const HWND main = TopWindowOf(control.dwProcessId, "#32770", false);
    ASSERT_NE(main, nullptr);
    const UINT trayMessage = ::RegisterWindowMessageA("ZYRWare");
    const struct {
        const char* Name;
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
    } cases[] = {
        {"Property of Solvane", WM_COMMAND, zyrctrl::kCommandProperty, 0},
        {"double click on the icon", trayMessage, trayMessage, WM_LBUTTONDBLCLK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(::PostMessageA(main, c.Message, c.WParam, c.LParam));
        std::vector<HWND> boxes;
        ASSERT_TRUE(WaitFor(control.hProcess, [&] {
            boxes = BoxesOf(control.dwProcessId, main);
            return !boxes.empty();
        })) << "no box at all";
        ASSERT_EQ(boxes.size(), 1u);
        std::string caption;
        const std::string text = BoxText(boxes[0], &caption);
        EXPECT_EQ(caption, "ERR") << "the first box says: " << text;
        EXPECT_EQ(text, "Open Failed!");
        // Answered, it is gone, and no other box follows it.
        ::PostMessageA(boxes[0], WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitFor(control.hProcess, [&] { return !::IsWindow(boxes[0]); }));
        ::WaitForInputIdle(control.hProcess, kBound);
        const std::vector<HWND> after = BoxesOf(control.dwProcessId, main);
        EXPECT_TRUE(after.empty()) << after.size() << " more boxes";
        for (const HWND box : after) {
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    }

    const UINT closeMessage = ::RegisterWindowMessageA("RegZYRCloseWM");
    ASSERT_TRUE(::PostMessageA(HWND_BROADCAST, closeMessage, 0, 0));
    EXPECT_EQ(::WaitForSingleObject(control.hProcess, kBound), WAIT_OBJECT_0);
    Close(&control);
}

} // namespace
