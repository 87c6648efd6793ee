#pragma once

#include <QDialog>

// The one modal message box of the program. Texts are translation keys (context "QObject").
class AppMessageDialog : public QDialog {
    Q_OBJECT

public:
    explicit AppMessageDialog(QWidget* parent = nullptr);
    ~AppMessageDialog() override;

    // Translates `text` in the "QObject" context, shows it modally, returns when closed.
    static void ShowMessage(const QString& text, QWidget* parent);
};
