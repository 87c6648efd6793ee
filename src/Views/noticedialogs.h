#pragma once

#include <QString>
#include <functional>

class AppMessageDialog;
class QWidget;

// The message dialogs that something outside the user's hands can raise: an agent message that
// cannot be read, an answer that could not be delivered, a read that failed when a value was
// pushed. Such things can come by the thousand, so:
// - a notice never runs a nested event loop: the dialog is shown (application-modal, as the
//   program's other message boxes) and this call returns at once;
// - at most one dialog per message key is on the screen; a repeat while it is open is counted in
//   it ("and N more") and the count is logged when it closes.
// UI thread only.
class NoticeDialogs {
public:
    using Closed = std::function<void()>;

    // Shows the message `key` (translated in the "QObject" context, as AppMessageDialog does),
    // or counts it in the dialog of the same key that is open. `closed` runs once when the dialog
    // that carries this notice has gone (closed by the user, or destroyed with its parent).
    static void Show(const QString& key, QWidget* parent, Closed closed = {});

    // The open dialog of `key`, or null.
    static AppMessageDialog* Find(const QString& key);
    // Repeats counted in the open dialog of `key` (0 when none is open).
    static int Repeats(const QString& key);
    // Dialogs of every key open now.
    static int OpenCount();
};
