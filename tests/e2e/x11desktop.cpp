/*
 * Looks at and drives an X display by starting command-line tools and reading what they print. The
 * X11Desktop methods build an argument list, pass it to Run and parse its text; no window data is
 * kept between calls, so an answer can be out of date as soon as it is returned. The selection
 * owner is the exception: it is asked over a short-lived socket connection to the display itself.
 * Failures are not thrown but come back as empty text, an invalid rectangle or false, so callers
 * poll until they see what they expect.
 */
#include "x11desktop.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Bound for one tool run; a tool that hangs costs the caller ten seconds instead of blocking the
// test for good.
constexpr int kToolTimeoutMs = 10000;

// A minimal X11 client: enough of the core protocol to ask who owns a selection, which no
// installed command-line tool answers.
class XConnection {
public:
    // Connects to the local socket of the display: ":99.0" gives the number "99" and the path
    // "/tmp/.X11-unix/X99". Failure at any step leaves connected_ false, which SelectionOwner
    // reports as -1.
    explicit XConnection(const QString& display) {
        const QString number = display.section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
        const std::string path = "/tmp/.X11-unix/X" + number.toStdString();
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The path must be shorter than sun_path, because the copy below also writes the
        // terminating zero.
        if (socket_ < 0 || path.size() >= sizeof(sockaddr_un::sun_path)) {
            return;
        }
        // A display that accepts the connection but stays silent ends a read after two seconds.
        timeval timeout{2, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return;
        }
        // Little-endian, protocol 11.0, no authorisation (the test's Xvfb asks for none).
        const std::array<std::uint8_t, 12> setup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The first byte of the setup reply is 1 on success; bytes 6 and 7 hold the length of the
        // rest in units of four bytes.
        std::array<std::uint8_t, 8> head{};
        if (!Send(setup.data(), setup.size()) || !Receive(head.data(), head.size()) || head[0] != 1) {
            return;
        }
        // The rest is not used but has to be read off the stream, or the next reply would start in
        // the middle of it. Length bytes 0x10, 0x02 mean 528 units, so 2112 bytes.
        std::string rest(static_cast<std::size_t>(head[6] | (head[7] << 8)) * 4, '\0');
        connected_ = Receive(rest.data(), rest.size());
    }
    ~XConnection() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    // A copy would close the same descriptor a second time.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // The owner window of the selection; 0 for none, -1 when the display did not answer.
    long SelectionOwner(const std::string& name) {
        if (!connected_) {
            return -1;
        }
        // An eight-byte header, then the name padded to a multiple of four: the 19 characters of
        // "_NET_SYSTEM_TRAY_S0" take 20 bytes, so the request is 28 bytes or 7 units long.
        std::string internAtom(8 + (name.size() + 3) / 4 * 4, '\0');
        const std::size_t units = internAtom.size() / 4;
        internAtom[0] = 16;  // InternAtom, only-if-exists false
        internAtom[2] = static_cast<char>(units & 0xff);
        internAtom[3] = static_cast<char>(units >> 8);
        internAtom[4] = static_cast<char>(name.size() & 0xff);
        internAtom[5] = static_cast<char>(name.size() >> 8);
        std::memcpy(internAtom.data() + 8, name.data(), name.size());
        std::array<std::uint8_t, 32> reply{};
        if (!Send(internAtom.data(), internAtom.size()) || !Receive(reply.data(), reply.size()) ||
            reply[0] != 1) {
            return -1;
        }
        // GetSelectionOwner, two units long. The atom is copied byte for byte from the previous
        // reply, as both directions use the byte order chosen at setup.
        std::array<std::uint8_t, 8> getOwner{23, 0, 2, 0, reply[8], reply[9], reply[10], reply[11]};
        if (!Send(getOwner.data(), getOwner.size()) || !Receive(reply.data(), reply.size()) ||
            reply[0] != 1) {
            return -1;
        }
        // The top byte is made unsigned before the shift, since 128 or more shifted by 24 does not
        // fit an int.
        return static_cast<long>(reply[8] | (reply[9] << 8) | (reply[10] << 16) |
                                 (static_cast<std::uint32_t>(reply[11]) << 24));
    }

private:
    // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end the
    // test program. A partial send counts as failure.
    bool Send(const void* data, std::size_t size) {
        return ::send(socket_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    // A stream socket may deliver a reply in pieces, so this loops until all bytes are there. End
    // of stream, an error and the receive timeout all give false.
    bool Receive(void* data, std::size_t size) {
        auto* bytes = static_cast<char*>(data);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(socket_, bytes + got, size - got, 0);
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int socket_ = -1;
    bool connected_ = false;
};

}  // namespace

X11Desktop::X11Desktop(QProcessEnvironment environment) : environment_(std::move(environment)) {}

// Returns the tool's standard output, or an empty string when it cannot be started or runs out of
// time. The exit code is not looked at, so callers judge success by the text.
QString X11Desktop::Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// No owner (0) and no answer from the display (-1) both count as not owned.
bool X11Desktop::SelectionOwned(const QString& selection) const {
    XConnection connection(environment_.value(QStringLiteral("DISPLAY")));
    return connection.SelectionOwner(selection.toStdString()) > 0;
}

// xdotool prints one window id per line. With topLevelOnly the search stops at the root's direct
// children, so a window inside a window manager's frame or a tray host is found only without it.
std::vector<XWindow> X11Desktop::VisibleWindows(const QString& windowClass, bool topLevelOnly) const {
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
    if (topLevelOnly) {
        arguments << QStringLiteral("--maxdepth") << QStringLiteral("1");
    }
    arguments << QStringLiteral("--class") << windowClass;
    std::vector<XWindow> windows;
    const QStringList ids =
        Run(QStringLiteral("xdotool"), arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QRect geometry = Geometry(id.trimmed());
        // A window may be unmapped between the search and the question about its geometry.
        if (geometry.isValid()) {
            windows.push_back({id.trimmed(), geometry});
        }
    }
    return windows;
}

// All four labels must be found; otherwise the result is a null rectangle, by which VisibleWindows
// recognises a window that has gone.
QRect X11Desktop::Geometry(const QString& id) const {
    // xwininfo, not xdotool: under a window manager's frame xdotool counts the frame's offset
    // twice. "Absolute upper-left X:  220" ... "Width: 840" ... "Height: 601".
    const QString output = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    int values[4] = {0, 0, 0, 0};
    int found = 0;
    const char* names[4] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        for (int i = 0; i < 4; ++i) {
            if (trimmed.startsWith(QLatin1String(names[i]))) {
                values[i] = trimmed.section(QLatin1Char(':'), 1).trimmed().toInt();
                ++found;
            }
        }
    }
    if (found != 4) {
        return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

void X11Desktop::Minimize(const QString& id) const {
    // Without --sync: it would wait for an unmapped window, and the program may map it again first.
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
}

// With -i wmctrl takes the argument as a window id instead of a part of a title.
void X11Desktop::Close(const QString& id) const {
    Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
}

QString X11Desktop::WmState(const QString& id) const {
    const QString output =
        Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")});
    // "WM_STATE(WM_STATE):\n\t\twindow state: Normal\n\t\ticon window: 0x0"
    return output.section(QStringLiteral("window state: "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Base 0 lets toULongLong read the "0x" prefix, and the ids are written back in decimal to compare
// equal with those of xdotool: 0x400003 becomes "4194307". Items that are not numbers are left
// out.
QStringList X11Desktop::StackingOrder() const {
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600007"
    const QString output =
        Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QStringList order;
    for (const QString& item :
         output.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong id = item.trimmed().toULongLong(&ok, 0);
        if (ok) {
            order << QString::number(id);
        }
    }
    return order;
}

void X11Desktop::Click(QPoint at, int button) const {
    // "mousemove --sync" waits for the pointer to arrive and never returns when it is there
    // already (a second click at the same place): move only when the pointer is elsewhere.
    const QString location =
        Run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    // The newline after Y belongs to the comparison: without it a target of Y=20 would also match
    // a pointer at Y=205.
    const QString here = QStringLiteral("X=%1\nY=%2\n").arg(at.x()).arg(at.y());
    if (!location.startsWith(here)) {
        Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                        QString::number(at.x()), QString::number(at.y())});
    }
    Run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

// No window is named, so the keys go to whichever has the input focus.
void X11Desktop::Keys(const QStringList& keys) const {
    Run(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys);
}

void X11Desktop::Type(const QString& text) const {
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

QImage X11Desktop::Screenshot(const QString& path) const {
    Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}
