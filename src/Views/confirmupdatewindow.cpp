#include "Views/confirmupdatewindow.h"

// Scaffolding until the update window lands.
ConfirmUpdateWindow::ConfirmUpdateWindow(int, QWidget* parent, bool) : QDialog(parent) {}
ConfirmUpdateWindow::~ConfirmUpdateWindow() = default;
bool ConfirmUpdateWindow::IsConnected() const { return false; }
