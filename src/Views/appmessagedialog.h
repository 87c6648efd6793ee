#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AppMessageDialog;
}

// The one modal message box of the program. Texts are translation keys (context "QObject").
class AppMessageDialog : public QDialog {
    Q_OBJECT

public:
    explicit AppMessageDialog(QWidget* parent = nullptr);
    ~AppMessageDialog() override;

    // Translates `text` in the "QObject" context (a text without an entry is shown unchanged),
    // shows it modally and returns when the user has closed the dialog.
    static void ShowMessage(const QString& text, QWidget* parent);

    // The same without waiting: opens the dialog modal to `parent`'s window only (other windows
    // keep taking input), above windows that stay on top, and returns at once; the dialog deletes
    // itself when closed. For what a window reports about its own request.
    static AppMessageDialog* Open(const QString& text, QWidget* parent);

private:
    void SetText(const QString& text);

    std::unique_ptr<Ui::AppMessageDialog> ui_;
};
