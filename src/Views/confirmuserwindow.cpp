#include "Views/confirmuserwindow.h"

// Scaffolding until the confirmation window lands.
ConfirmUserWindow::ConfirmUserWindow(const QString&, int, QWidget* parent, bool) : QDialog(parent) {}
ConfirmUserWindow::~ConfirmUserWindow() = default;
void ConfirmUserWindow::SetConfirmUserData(const QString&) {}
