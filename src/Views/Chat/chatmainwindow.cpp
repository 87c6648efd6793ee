#include "Views/Chat/chatmainwindow.h"

// Scaffolding until the chat window lands.
ChatMainWindow::ChatMainWindow(int, QWidget* parent) : QMainWindow(parent) {}
ChatMainWindow::~ChatMainWindow() = default;
