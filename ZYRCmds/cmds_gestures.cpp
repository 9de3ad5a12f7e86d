// Gesture actions and the per-application gesture switches.
//
// GetZYRGestureEventData turns a gesture event number into the action the control center carries
// out: fixed codes for the built-in gestures, the user's configured action (and program path) for
// buttons, taps, the rock switch and the cover gesture. While the magnifier window is in front,
// zoom steps its magnification instead.
//
// APGestureSelect classifies the foreground window by class name and title against the programs
// whose gestures need special treatment, and sends the five switches to the driver only when they
// differ from the ones last sent. The remembered switches start at 0, so the first call always
// sends; a failed send leaves them unchanged, so the next call tries again. The control center
// polls this from its own thread; the switches are only read and written here. Both exports read
// the windows first and take the call lock only for the records and the request.
#include "ZYRCmds/qor_cmds_app.h"
#include "shared/event_names.h"

#include <cstring>
#include <memory>

namespace zyrcmds {

namespace {

constexpr int kWindowTextCapacity = 256;

// Positions of the switches in the request, and their values for an ordinary window.
enum AppSwitch {
    ScrollAllowedHere = 0,
    ZoomAllowedHere = 1,
    RotateAllowedHere = 2,
    ZoomOncePerDirection = 3,
    RotateOncePerDirection = 4,
};
constexpr std::uint8_t kDefaultSwitches[kAppSwitchCount] = {1, 1, 0, 0, 0};

struct WindowText {
    char className[kWindowTextCapacity] = {};
    char title[kWindowTextCapacity] = {};
    // Class of the window's first child (the window itself without children); read only for titles
    // that contain "Windows", the one rule that looks at it.
    char childClassName[kWindowTextCapacity] = {};

    bool ClassHas(const char* part) const { return std::strstr(className, part) != nullptr; }
    bool TitleHas(const char* part) const { return std::strstr(title, part) != nullptr; }
    bool ChildClassHas(const char* part) const { return std::strstr(childClassName, part) != nullptr; }
};

// Class name and title of a window; empty for no window or an invalid one.
WindowText ReadWindow(ports::Windows* windows, ports::WindowHandle window) {
    WindowText text;
    if (windows == nullptr || window == ports::kNoWindow) {
        return text;
    }
    windows->GetClassNameA(window, text.className, kWindowTextCapacity);
    windows->GetWindowTextA(window, text.title, kWindowTextCapacity);
    text.className[kWindowTextCapacity - 1] = '\0';
    text.title[kWindowTextCapacity - 1] = '\0';
    return text;
}

// The window as the per-application rules see it, child class included.
WindowText ReadAppWindow(ports::Windows* windows, ports::WindowHandle window) {
    WindowText text = ReadWindow(windows, window);
    if (windows != nullptr && window != ports::kNoWindow && text.TitleHas("Windows")) {
        // The photo gallery is recognised by its command bar, the window's first child.
        ports::WindowHandle child = windows->GetWindow(window, ports::kGwChild);
        if (child == ports::kNoWindow) {
            child = window;
        }
        windows->GetClassNameA(child, text.childClassName, kWindowTextCapacity);
        text.childClassName[kWindowTextCapacity - 1] = '\0';
    }
    return text;
}

// Photo viewers: rotation on; on pads whose two-finger rotation is easily mistaken for a scroll,
// scrolling off.
void PhotoViewer(std::int32_t model, std::uint8_t* s) {
    s[RotateAllowedHere] = 1;
    switch (model) {
    case 0x30:
    case 0x31:
    case 0x61:
    case 0x62:
    case 0x70:
    case 0x71:
    case 0x72:
        s[ScrollAllowedHere] = 0;
        break;
    default:
        break;
    }
}

// The first matching rule decides.
void ClassifyWindow(const WindowText& w, std::int32_t model, std::uint8_t* s) {
    if (w.TitleHas("ACDSee")) {
        s[ScrollAllowedHere] = 0;
        s[RotateAllowedHere] = 1;
        return;
    }
    if (w.TitleHas("Adobe ") && !w.ClassHas("Photoshop") && !w.ClassHas("ImageReady")) {
        s[RotateAllowedHere] = 1;
        return;
    }
    if (w.ClassHas("Photo") && !w.ClassHas("Photoshop")) {
        PhotoViewer(model, s);
        return;
    }
    if (w.ClassHas("CPreviewWnd")) {
        s[RotateAllowedHere] = 1;
        return;
    }
    if ((w.ClassHas("IEFrame") &&
         (w.TitleHas("Microsoft Internet Explorer") || w.TitleHas("Windows Internet Explorer"))) ||
        w.ClassHas("MozillaUIWindowClass") || w.ClassHas("KKMANCLASS")) {
        s[ZoomOncePerDirection] = 1;
        return;
    }
    if (w.TitleHas("Windows")) {
        if (w.ChildClassHas("Photos_CommandBar")) {
            PhotoViewer(model, s);
        }
        return;
    }
    if (w.ClassHas("ytWindow") && w.TitleHas("Picasa")) {
        s[RotateAllowedHere] = 0;
        return;
    }
    if (w.TitleHas("Microsoft Word") || w.TitleHas("Microsoft Excel") || w.TitleHas("Microsoft PowerPoint")) {
        s[RotateAllowedHere] = 1;
    }
}

} // namespace

std::int32_t CQorCmdsApp::APGestureSelect(ports::WindowHandle window) {
    // An invalid window reads as empty strings, which match no rule.
    const WindowText text = ReadAppWindow(platform_.Windows, window);
    std::lock_guard<std::recursive_mutex> lock(callLock_);
    std::uint8_t switches[kAppSwitchCount];
    std::memcpy(switches, kDefaultSwitches, sizeof(switches));
    ClassifyWindow(text, ReportedModel(), switches);
    if (std::memcmp(switches, appSwitches_, sizeof(switches)) == 0) {
        return 1;
    }
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    if (!Request(*buffer, zyr::CmdAPGestureSelect, 0, switches, kAppSwitchCount)) {
        return 0;
    }
    std::memcpy(appSwitches_, switches, sizeof(switches));
    return 1;
}

std::int32_t CQorCmdsApp::GetZYRGestureEventData(std::int32_t* action, std::string* path, std::int32_t n) {
    ports::Windows* windows = platform_.Windows;
    const WindowText front =
        ReadWindow(windows, windows != nullptr ? windows->GetForegroundWindow() : ports::kNoWindow);

    std::lock_guard<std::recursive_mutex> lock(callLock_);
    std::int32_t result = -1;
    const std::string* resultPath = nullptr;
    const PadSettings& pad = pad_;
    if (front.TitleHas("ZYRMag") && front.ClassHas("Glass")) {
        // In the magnifier window zoom steps the magnification; no other gesture acts there.
        if (n == zyr::ZYRGesture_Zoom_In) {
            result = 1125;
        } else if (n == zyr::ZYRGesture_Zoom_Out) {
            result = 1124;
        }
    } else {
        switch (n) {
        case zyr::ZYRGesture_Zoom_In:
            result = 101;
            break;
        case zyr::ZYRGesture_Zoom_Out:
            result = 100;
            break;
        case zyr::ZYRGesture_Rotate_Left:
            result = 201;
            break;
        case zyr::ZYRGesture_Rotate_Right:
            result = 200;
            break;
        case zyr::ZYRGesture_SwipePage_Pre:
            result = 300;
            break;
        case zyr::ZYRGesture_SwipePage_Next:
            result = 301;
            break;
        case zyr::ZYRGesture_Cover:
            result = pad.Cover_Func;
            resultPath = &pad.Cover_Func_Path;
            break;
        case zyr::ZYRGesture_Fastkey_Up:
            result = 310;
            break;
        case zyr::ZYRGesture_Fastkey_Down:
            result = 311;
            break;
        case zyr::ZYRGesture_Fastkey_Down_Left:
            result = 3110;
            break;
        case zyr::ZYRGesture_Fastkey_Down_Right:
            result = 3111;
            break;
        case zyr::ZYRGesture_Fastkey_Down_Release:
            result = 3112;
            break;
        case zyr::ZYRGesture_Magnifying_Glass_Start:
            result = 400;
            break;
        case zyr::ZYRGesture_LeftButton_Down:
        case zyr::ZYRGesture_MiddleButton_Down:
        case zyr::ZYRGesture_RightButton_Down:
            if (pad.Button_Enable != 0) {
                if (n == zyr::ZYRGesture_LeftButton_Down) {
                    result = pad.Button_Left;
                    resultPath = &pad.Button_Left_Path;
                } else if (n == zyr::ZYRGesture_MiddleButton_Down) {
                    result = pad.Button_Middle;
                    resultPath = &pad.Button_Middle_Path;
                } else {
                    result = pad.Button_Right;
                    resultPath = &pad.Button_Right_Path;
                }
            }
            break;
        case zyr::ZYRGesture_Two_Tap:
        case zyr::ZYRGesture_Three_Tap:
            if (pad.Tap_Enable != 0) {
                const bool two = n == zyr::ZYRGesture_Two_Tap;
                result = two ? pad.Tap_Two_Finger : pad.Tap_Three_Finger;
                resultPath = two ? &pad.Tap_Two_Finger_Path : &pad.Tap_Three_Finger_Path;
            }
            break;
        case zyr::ZYRGesture_RS_Up:
        case zyr::ZYRGesture_RS_Down:
        case zyr::ZYRGesture_RS_Left:
        case zyr::ZYRGesture_RS_Right:
            if (pad.RS_Enable != 0) {
                if (n == zyr::ZYRGesture_RS_Up) {
                    result = pad.RS_Up;
                    resultPath = &pad.RS_Up_Path;
                } else if (n == zyr::ZYRGesture_RS_Down) {
                    result = pad.RS_Down;
                    resultPath = &pad.RS_Down_Path;
                } else if (n == zyr::ZYRGesture_RS_Left) {
                    result = pad.RS_Left;
                    resultPath = &pad.RS_Left_Path;
                } else {
                    result = pad.RS_Right;
                    resultPath = &pad.RS_Right_Path;
                }
            }
            break;
        default:
            break; // the auto-scroll pair, button releases, one-finger tap: nothing to do here
        }
    }
    if (action != nullptr) {
        *action = result;
    }
    if (path != nullptr && resultPath != nullptr) {
        *path = *resultPath;
    }
    return n;
}

} // namespace zyrcmds
