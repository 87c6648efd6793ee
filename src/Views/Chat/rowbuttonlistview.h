#pragma once

#include <QListView>

// A list whose rows may each carry one button drawn by the delegate (a conversation's information
// button, a long message's "Show more"). The button is no widget of its own, so this view tells
// screen readers about it (see rowlistaccessible.h): each row is a list item named by the model's
// Qt::AccessibleTextRole, and a row's button is a push button inside it, named by the model's
// `buttonNameRole`, which a screen reader can press.
class RowButtonListView : public QListView {
    Q_OBJECT

public:
    explicit RowButtonListView(QWidget* parent = nullptr);

    // The roles of the model that name a row's button and say what it does; a row whose name is
    // empty has no button.
    void SetButtonRoles(int nameRole, int descriptionRole);
    int ButtonNameRole() const { return buttonNameRole_; }
    int ButtonDescriptionRole() const { return buttonDescriptionRole_; }
    bool RowHasButton(int row) const;

    // What the row's button does when pressed (by pointer, key or screen reader).
    virtual void PressRowButton(int row) = 0;
    // Where the row's button is, in viewport coordinates; empty when the row has none.
    virtual QRect RowButtonRect(int row) const = 0;

private:
    int buttonNameRole_ = -1;
    int buttonDescriptionRole_ = -1;
};
