#pragma once

#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

// A window of the X display, with its place on the screen.
struct XWindow {
    QString id;
    QRect geometry;
};

// Looks at and drives an X display the way a person would: windows that are mapped, pointer
// clicks, keys and screenshots. Runs the xdotool and ImageMagick command-line tools.
class X11Desktop {
public:
    explicit X11Desktop(QProcessEnvironment environment);

    // Whether some client owns the selection (for example "_NET_SYSTEM_TRAY_S0", held by a tray host).
    bool SelectionOwned(const QString& selection) const;
    // Viewable windows of a WM_CLASS: direct children of the root window only, or any depth.
    std::vector<XWindow> VisibleWindows(const QString& windowClass, bool topLevelOnly) const;
    QRect Geometry(const QString& id) const;

    // Asks the window manager to iconify the window (WM_CHANGE_STATE), as its minimise button does.
    void Minimize(const QString& id) const;
    // Asks the window manager to close the window (_NET_CLOSE_WINDOW): it sends the window
    // WM_DELETE_WINDOW, as the close button of its frame does, whichever window has the focus.
    void Close(const QString& id) const;
    // The window's ICCCM state as the window manager set it ("Normal", "Iconic"); empty when none.
    QString WmState(const QString& id) const;
    // The window manager's client windows from the bottom of the stack to its top
    // (_NET_CLIENT_LIST_STACKING), named as VisibleWindows names them.
    QStringList StackingOrder() const;

    void Click(QPoint at, int button = 1) const;
    void Keys(const QStringList& keys) const;
    void Type(const QString& text) const;
    // The whole screen, also written to `path` (PNG); a null image when it cannot be taken.
    QImage Screenshot(const QString& path) const;

private:
    QString Run(const QString& program, const QStringList& arguments) const;

    QProcessEnvironment environment_;
};
