/*
 * Presents the list to screen readers as a tree of three levels: the list, its rows, and at most
 * one button in a row. QAccessible gets the list's interface from RowListFactory; rows and buttons
 * are made only when child() is first asked for them. These two have no QObject, so they are
 * registered with QAccessible by hand, and the parent keeps the id and deletes the interface in
 * its destructor. Each holds a guarded view pointer and a persistent index, which isValid() checks
 * before an answer is given.
 */
#include "Views/Chat/rowlistaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include "Views/Chat/rowbuttonlistview.h"

namespace {

// Only the corner is mapped, since the size is the same in both systems. An empty rectangle stays
// empty, as a button that is not there has no place on the screen.
QRect ToScreen(const RowButtonListView* view, const QRect& rect) {
    if (rect.isEmpty()) {
        return {};
    }
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

// The button inside a row.
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowButtonAccessible(RowButtonListView* view, const QPersistentModelIndex& index)
        : view_(view), index_(index) {}

    // A screen reader may keep this object after the view is destroyed, the row removed or the
    // button's name emptied. Each of these makes it invalid, and text(), rect() and doAction()
    // then give or do nothing.
    bool isValid() const override {
        return view_ != nullptr && index_.isValid() && view_->RowHasButton(index_.row());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        if (t == QAccessible::Name) {
            return index_.data(view_->ButtonNameRole()).toString();
        }
        // The role is -1 until one is set, and then there is no description to look up.
        if (t == QAccessible::Description && view_->ButtonDescriptionRole() >= 0) {
            return index_.data(view_->ButtonDescriptionRole()).toString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? ToScreen(view_, view_->RowButtonRect(index_.row())) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect area = view_->RowButtonRect(index_.row());
        state.invisible = !view_->isVisible();
        state.offscreen = !view_->viewport()->rect().intersects(area);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is a second base, at another address than the
        // first, and the caller gets only a void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        // The row is looked up at the time of the press, so a row that has moved since still gets
        // its own button pressed.
        if (actionName == pressAction() && isValid()) {
            view_->PressRowButton(index_.row());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int Row() const { return index_.row(); }

private:
    QPointer<RowButtonListView> view_;
    QPersistentModelIndex index_;
};

// One row.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(RowButtonListView* view, const QPersistentModelIndex& index) : view_(view), index_(index) {}
    ~RowAccessible() override {
        // Id 0 means that no button was ever asked for.
        if (buttonId_ != 0) {
            QAccessible::deleteAccessibleInterface(buttonId_);
        }
    }

    bool isValid() const override { return view_ != nullptr && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* button = child(0);
        return button != nullptr && button->rect().contains(x, y) ? button : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || !isValid() || !view_->RowHasButton(index_.row())) {
            return nullptr;
        }
        // Made once and then reused. If the button goes away, child() gives null but the id is
        // kept, so the same object serves if it comes back.
        if (buttonId_ == 0) {
            buttonId_ = QAccessible::registerAccessibleInterface(new RowButtonAccessible(view_, index_));
        }
        return QAccessible::accessibleInterface(buttonId_);
    }
    int childCount() const override { return isValid() && view_->RowHasButton(index_.row()) ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Before child() has made the button there is nothing to match, so the answer is -1.
        return child != nullptr && buttonId_ != 0 &&
                       QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)) == buttonId_
                   ? 0
                   : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return index_.data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? ToScreen(view_, view_->visualRect(index_)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        state.focused = view_->hasFocus() && view_->currentIndex() == index_;
        state.active = view_->currentIndex() == index_;
        state.selected = view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index_);
        state.invisible = !view_->isVisible();
        // Both rectangles are in viewport coordinates, so no mapping is needed here. In the
        // conversation list, visualRect() may first carry out a waiting layout.
        state.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index_));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }

    int Row() const { return index_.row(); }

private:
    QPointer<RowButtonListView> view_;
    QPersistentModelIndex index_;
    mutable QAccessible::Id buttonId_ = 0;
};

QAccessibleInterface* RowButtonAccessible::parent() const {
    if (view_ == nullptr) {
        return nullptr;
    }
    // Going through the list's child() gives the row object that stands at this row now, made anew
    // if the cached one is out of place.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view_.data());
    return list != nullptr ? list->child(index_.row()) : nullptr;
}

// The list: its rows are its children.
class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(RowButtonListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowListAccessible() override {
        // Each row's destructor deletes its button in turn.
        for (const QAccessible::Id id : std::as_const(rows_)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override {
        // Counted from the model, not from rows_, which holds only rows that have been asked for.
        const RowButtonListView* v = View();
        return v != nullptr && v->model() != nullptr ? v->model()->rowCount(v->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        RowButtonListView* v = View();
        if (v == nullptr || index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Rows come and go (a conversation opened, a message put between others): a cached row that
        // no longer stands at its place is replaced.
        if (const auto found = rows_.constFind(index); found != rows_.constEnd()) {
            // The cast holds because rows_ takes its ids only from the registration below, which
            // is given RowAccessible objects.
            auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(found.value()));
            // After an insertion above, the object cached under 3 may have Row() 4; child(3) then
            // drops it and makes one for the row now at 3.
            if (row != nullptr && row->isValid() && row->Row() == index) {
                return row;
            }
            QAccessible::deleteAccessibleInterface(found.value());
            rows_.remove(index);
        }
        const QPersistentModelIndex modelIndex(v->model()->index(index, 0, v->rootIndex()));
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(new RowAccessible(v, modelIndex));
        rows_.insert(index, id);
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        // Only rows this list made are its children (looked up by their id, never by a cast).
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it) {
            if (it.value() == id) {
                return it.key();
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        RowButtonListView* v = View();
        if (v == nullptr) {
            return nullptr;
        }
        const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        RowButtonListView* v = View();
        if (v == nullptr || !v->hasFocus() || !v->currentIndex().isValid()) {
            return nullptr;
        }
        // The keyboard focus stays with the list widget, so the current row is reported as the
        // focused child.
        return child(v->currentIndex().row());
    }

private:
    RowButtonListView* View() const { return qobject_cast<RowButtonListView*>(widget()); }

    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* RowListFactory(const QString&, QObject* object) {
    // The cast also matches derived views such as the conversation list. For other objects, null
    // lets QAccessible go on to its other factories.
    if (auto* view = qobject_cast<RowButtonListView*>(object)) {
        return new RowListAccessible(view);
    }
    return nullptr;
}

}  // namespace

void InstallRowListAccessibility() {
    // A local static is initialised once, so the factory is installed with the first list and not
    // again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(RowListFactory);
        return true;
    }();
    (void)installed;
}
