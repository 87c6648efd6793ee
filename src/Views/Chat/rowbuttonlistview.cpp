/*
 * Decides from the model alone whether a row has a button: its text under the name role must not
 * be empty. Until SetButtonRoles sets that role it is -1, and no row has one.
 */
#include "Views/Chat/rowbuttonlistview.h"

#include "Views/Chat/rowlistaccessible.h"

RowButtonListView::RowButtonListView(QWidget* parent) : QListView(parent) {
    InstallRowListAccessibility();
}

void RowButtonListView::SetButtonRoles(int nameRole, int descriptionRole) {
    buttonNameRole_ = nameRole;
    buttonDescriptionRole_ = descriptionRole;
}

bool RowButtonListView::RowHasButton(int row) const {
    if (model() == nullptr || buttonNameRole_ < 0 || row < 0 || row >= model()->rowCount(rootIndex())) {
        return false;
    }
    return !model()->index(row, 0, rootIndex()).data(buttonNameRole_).toString().isEmpty();
}
