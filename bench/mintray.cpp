// orv-bench-mintray: the start-up and memory anchor, a minimal Qt widgets program that shows a
// tray icon. It prints "Tray icon shown" once the icon is set visible, as the workstation logs.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkCyan);
    QSystemTrayIcon trayIcon{QIcon(picture)};
    trayIcon.setVisible(true);
    std::puts("Tray icon shown");
    std::fflush(stdout);
    return QApplication::exec();
}
