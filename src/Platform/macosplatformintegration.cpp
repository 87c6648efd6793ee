// Built on Apple platforms only.
#include "Platform/macosplatformintegration.h"

#include <CoreFoundation/CoreFoundation.h>
#include <dlfcn.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <QByteArray>
#include <QDesktopServices>
#include <QProcess>
#include <utility>

// The one accessibility call we make. Declared here rather than pulling the ApplicationServices
// umbrella header (and its macros) into a translation unit that also sees Qt.
extern "C" {
extern const CFStringRef kAXTrustedCheckOptionPrompt;
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);
}

namespace tavero::orv::platform {

namespace {

constexpr const char* kCoreGraphicsPath = "/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics";
constexpr const char* kPreflightScreenCaptureName = "CGPreflightScreenCaptureAccess";
constexpr const char* kRequestScreenCaptureName = "CGRequestScreenCaptureAccess";

// AppKit's NSInteger on the 64-bit platforms we ship for.
using NSInteger = long;

id AsId(Class cls) {
    return reinterpret_cast<id>(cls);
}

// objc_msgSend must be called through a pointer of the exact method type: arguments are passed
// as the method's own C types and nothing is promoted. No method used here returns a structure,
// so the plain entry point serves every call.
template <typename Result, typename... Args>
Result Send(id receiver, const char* selector, Args... args) {
    using Method = Result (*)(id, SEL, Args...);
    return reinterpret_cast<Method>(&objc_msgSend)(receiver, sel_registerName(selector), args...);
}

// Objects returned autoreleased by the calls below are released when this goes out of scope
// instead of waiting for whatever pool the caller's event loop drains.
class AutoreleasePool {
public:
    AutoreleasePool() {
        Class poolClass = objc_getClass("NSAutoreleasePool");
        if (poolClass == nullptr) {
            return;
        }
        id allocated = Send<id>(AsId(poolClass), "alloc");
        if (allocated != nullptr) {
            pool_ = Send<id>(allocated, "init");
        }
    }
    ~AutoreleasePool() {
        if (pool_ != nullptr) {
            Send<void>(pool_, "drain");
        }
    }
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    id pool_ = nullptr;
};

id SharedApplication() {
    Class applicationClass = objc_getClass("NSApplication");
    if (applicationClass == nullptr) {
        return nullptr;
    }
    return Send<id>(AsId(applicationClass), "sharedApplication");
}

// An autoreleased NSString, or nil.
id MakeNSString(Class stringClass, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Send<id>(AsId(stringClass), "stringWithUTF8String:", utf8.constData());
}

// AppKit posts the session's end to the workspace's notification centre, which calls an
// Objective-C method; this class, made at run time, carries that method.
constexpr const char* kSessionEndObserverClassName = "TaveroOrvSessionEndObserver";
constexpr const char* kSessionEndSelectorName = "workspaceWillPowerOff:";
constexpr const char* kWillPowerOffNotificationName = "NSWorkspaceWillPowerOffNotification";

std::function<void()>& SessionEndingHandler() {
    static std::function<void()> handler;
    return handler;
}

// -[TaveroOrvSessionEndObserver workspaceWillPowerOff:], called on the main thread.
void OnWorkspaceWillPowerOff(id, SEL, id) {
    const std::function<void()> handler = SessionEndingHandler();
    if (handler) {
        handler();
    }
}

// The one observer object of the process, or nil.
id SessionEndObserver() {
    static const id observer = []() -> id {
        Class cls = objc_getClass(kSessionEndObserverClassName);
        if (cls == nullptr) {
            Class baseClass = objc_getClass("NSObject");
            if (baseClass == nullptr) {
                return nullptr;
            }
            cls = objc_allocateClassPair(baseClass, kSessionEndObserverClassName, 0);
            if (cls == nullptr) {
                return nullptr;
            }
            // Type encoding: returns void; receiver, selector, the notification object.
            class_addMethod(cls, sel_registerName(kSessionEndSelectorName),
                            reinterpret_cast<IMP>(&OnWorkspaceWillPowerOff), "v@:@");
            objc_registerClassPair(cls);
        }
        id allocated = Send<id>(AsId(cls), "alloc");
        return allocated != nullptr ? Send<id>(allocated, "init") : nullptr;
    }();
    return observer;
}

// AppKit's notification name constant; an equal string where the constant cannot be found, since
// notification names compare by value.
id WillPowerOffNotificationName() {
    if (void* symbol = dlsym(RTLD_DEFAULT, kWillPowerOffNotificationName)) {
        return *static_cast<id*>(symbol);
    }
    Class stringClass = objc_getClass("NSString");
    return stringClass != nullptr
               ? MakeNSString(stringClass, QString::fromLatin1(kWillPowerOffNotificationName))
               : nullptr;
}

class MacOsScreenCaptureFunctions : public ScreenCaptureFunctions {
public:
    explicit MacOsScreenCaptureFunctions(void* handle) : handle_(handle) {}
    ~MacOsScreenCaptureFunctions() override { dlclose(handle_); }
    MacOsScreenCaptureFunctions(const MacOsScreenCaptureFunctions&) = delete;
    MacOsScreenCaptureFunctions& operator=(const MacOsScreenCaptureFunctions&) = delete;

    std::optional<bool> Preflight() override { return Call(kPreflightScreenCaptureName); }
    std::optional<bool> Request() override { return Call(kRequestScreenCaptureName); }

private:
    std::optional<bool> Call(const char* name) {
        using Function = bool (*)();
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) {
            return std::nullopt;
        }
        return reinterpret_cast<Function>(symbol)();
    }

    void* handle_;
};

}  // namespace

bool MacOsPlatformIntegration::IsAccessibilityTrusted(bool prompt) {
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {prompt ? kCFBooleanTrue : kCFBooleanFalse};
    CFDictionaryRef options =
        CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks);
    if (options == nullptr) {
        return false;
    }
    const bool trusted = AXIsProcessTrustedWithOptions(options) != 0;
    CFRelease(options);
    return trusted;
}

std::unique_ptr<ScreenCaptureFunctions> MacOsPlatformIntegration::LoadScreenCaptureFunctions() {
    void* handle = dlopen(kCoreGraphicsPath, RTLD_LAZY);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<MacOsScreenCaptureFunctions>(handle);
}

bool MacOsPlatformIntegration::DeliverUserNotification(const QString& title, const QString& informativeText) {
    Class notificationClass = objc_getClass("NSUserNotification");
    Class centerClass = objc_getClass("NSUserNotificationCenter");
    Class stringClass = objc_getClass("NSString");
    if (notificationClass == nullptr || centerClass == nullptr || stringClass == nullptr) {
        return false;
    }
    AutoreleasePool pool;
    id allocated = Send<id>(AsId(notificationClass), "alloc");
    if (allocated == nullptr) {
        return false;
    }
    id notification = Send<id>(allocated, "init");
    if (notification == nullptr) {
        return false;
    }
    id titleString = MakeNSString(stringClass, title);
    if (titleString != nullptr) {
        Send<void>(notification, "setTitle:", titleString);
    }
    id textString = MakeNSString(stringClass, informativeText);
    if (textString != nullptr) {
        Send<void>(notification, "setInformativeText:", textString);
    }
    bool sent = false;
    id center = Send<id>(AsId(centerClass), "defaultUserNotificationCenter");
    if (center != nullptr) {
        Send<void>(center, "deliverNotification:", notification);
        sent = true;
    }
    // alloc/init handed us the one reference; the centre keeps its own.
    Send<void>(notification, "release");
    return sent;
}

void MacOsPlatformIntegration::SetActivationPolicy(ActivationPolicy policy) {
    id application = SharedApplication();
    if (application == nullptr) {
        return;
    }
    Send<BOOL>(application, "setActivationPolicy:", static_cast<NSInteger>(policy));
}

void MacOsPlatformIntegration::ActivateApplication() {
    id application = SharedApplication();
    if (application == nullptr) {
        return;
    }
    // From macOS 14 on, activateIgnoringOtherApps: is deprecated and may leave the windows behind
    // the active application; activate replaces it there.
    if (Send<BOOL>(application, "respondsToSelector:", sel_registerName("activate"))) {
        Send<void>(application, "activate");
    } else {
        Send<void>(application, "activateIgnoringOtherApps:", static_cast<BOOL>(YES));
    }
}

void MacOsPlatformIntegration::SetSessionEndingHandler(std::function<void()> handler) {
    SessionEndingHandler() = std::move(handler);
    static bool observing = false;
    if (observing) {
        return;
    }
    Class workspaceClass = objc_getClass("NSWorkspace");
    if (workspaceClass == nullptr) {
        return;
    }
    AutoreleasePool pool;
    id workspace = Send<id>(AsId(workspaceClass), "sharedWorkspace");
    if (workspace == nullptr) {
        return;
    }
    // Workspace notifications go to the workspace's own centre, not to the default one.
    id center = Send<id>(workspace, "notificationCenter");
    id observer = SessionEndObserver();
    id name = WillPowerOffNotificationName();
    if (center == nullptr || observer == nullptr || name == nullptr) {
        return;
    }
    Send<void>(center, "addObserver:selector:name:object:", observer,
               sel_registerName(kSessionEndSelectorName), name, static_cast<id>(nullptr));
    observing = true;
}

void MacOsPlatformIntegration::DisableApplicationMenuQuitItem() {
    id application = SharedApplication();
    if (application == nullptr) {
        return;
    }
    AutoreleasePool pool;
    id mainMenu = Send<id>(application, "mainMenu");
    if (mainMenu == nullptr || Send<NSInteger>(mainMenu, "numberOfItems") < 1) {
        return;
    }
    // The application menu is always the first item of the main menu.
    id applicationMenuItem = Send<id>(mainMenu, "itemAtIndex:", NSInteger{0});
    if (applicationMenuItem == nullptr) {
        return;
    }
    id applicationMenu = Send<id>(applicationMenuItem, "submenu");
    if (applicationMenu == nullptr) {
        return;
    }
    // The toolkit's application menu enables its items itself before it opens, which would undo
    // setEnabled:NO below; its other items are enabled already and stay so.
    Send<void>(applicationMenu, "setAutoenablesItems:", static_cast<BOOL>(NO));
    // The Quit item sends terminate: up the responder chain, so it has no target of its own.
    const NSInteger quitIndex =
        Send<NSInteger>(applicationMenu, "indexOfItemWithTarget:andAction:", static_cast<id>(nullptr),
                        sel_registerName("terminate:"));
    if (quitIndex < 0 || quitIndex >= Send<NSInteger>(applicationMenu, "numberOfItems")) {
        return;
    }
    id quitItem = Send<id>(applicationMenu, "itemAtIndex:", quitIndex);
    if (quitItem == nullptr) {
        return;
    }
    Send<void>(quitItem, "setEnabled:", static_cast<BOOL>(NO));
    Class stringClass = objc_getClass("NSString");
    if (stringClass == nullptr) {
        return;
    }
    id emptyKey = MakeNSString(stringClass, QString());
    if (emptyKey != nullptr) {
        Send<void>(quitItem, "setKeyEquivalent:", emptyKey);
    }
}

bool MacOsPlatformIntegration::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool MacOsPlatformIntegration::StartDetachedProcess(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

std::unique_ptr<PlatformIntegration> CreateNativePlatform() {
    return std::make_unique<MacOsPlatformIntegration>();
}

}  // namespace tavero::orv::platform
