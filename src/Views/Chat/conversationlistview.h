#pragma once

#include <QModelIndex>

#include "Views/Chat/rowbuttonlistview.h"

// The conversation list. A click on a row, or Return, Enter or Space on the current row, asks to
// open its conversation; a click on a row's information button (or its press by a screen reader)
// asks for the specialist's details and neither selects nor opens the row.
class ConversationListView : public RowButtonListView {
    Q_OBJECT

public:
    explicit ConversationListView(QWidget* parent = nullptr);

    void PressRowButton(int row) override;
    QRect RowButtonRect(int row) const override;

Q_SIGNALS:
    void OpenRequested(int row);
    void InfoRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The row whose information button the pointer went down on, or -1.
    int infoPressedRow_ = -1;
};
