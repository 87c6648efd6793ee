#pragma once

// Registers, once per process, what screen readers get from a RowButtonListView: the list, one
// list item per row (named by the model's Qt::AccessibleTextRole, focused and selected as the
// view's current and selected rows) and, inside a row that has one, its button (a push button
// with a name, a description and the press action).
void InstallRowListAccessibility();
