#include "Views/orvmainwindow.h"

// Scaffolding until the main window lands: a placeholder window, shown at once.
OrvMainWindow::OrvMainWindow(int port, bool notInstalled, QWidget* parent)
    : QMainWindow(parent), port_(port), notInstalled_(notInstalled) {
    resize(840, 601);
    show();
}

OrvMainWindow::~OrvMainWindow() = default;
