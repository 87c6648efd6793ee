#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "Views/confirmationanswerqueue.h"

class ConfirmationHub;

// What the two questions the agent asks the user (a support session, an agent update) have in
// common. A question is never left without an answer: Escape does not dismiss it, closing it
// through the window manager gives its refusing answer, and it cannot be minimised out of reach.
// It belongs to the agent connection that brought it and goes with that connection. Answers go
// back on a hub the window answers on; nothing here waits for the agent.
class ConfirmationWindow : public QDialog {
    Q_OBJECT

public:
    ~ConfirmationWindow() override;

    // The agent connections for which `ended` holds are gone, and with them their questions: a
    // question from one of them is taken off the screen unanswered, and an answer to one that was
    // not written yet is dropped. True when either happened (the user is to be told).
    bool Withdraw(const std::function<bool(std::uint64_t connection)>& ended);

    // Whether its hub is up now.
    bool IsConnected() const;
    // Hidden, and every answer given has been delivered or has failed.
    bool IsSettled() const;

Q_SIGNALS:
    void Settled();

protected:
    // Answers on `hub`, which the owner supplies and keeps alive as long as the window (see
    // AdoptHub); `texts` say how the answers are logged and reported.
    ConfirmationWindow(ConfirmationHub* hub, ConfirmationAnswerQueue::Texts texts, QWidget* parent);

    // The hub is the window's own from now on, and starts connecting in the background.
    void AdoptHub();
    // Once the form is set up: a title bar without close, minimise or maximise buttons (with the
    // program's name, or none), above every other window.
    void FinishWindow(bool useApplicationTitle);

    // The agent connection that brought the question shown (0: one that never ends).
    void SetQuestionConnection(std::uint64_t connection) { connection_ = connection; }
    // Sends `answer` to the question shown, at once when the hub is up, otherwise when it comes,
    // and hides the window without waiting.
    void Answer(nlohmann::json answer);

    // A question is shown and not yet answered.
    virtual bool IsAsking() const = 0;
    // Answers the question shown as closing the window means it: no.
    virtual void Refuse() = 0;
    // Forgets the question shown, unanswered: the connection that brought it ended.
    virtual void Forget() = 0;

    // Changes what the question shows (`change`); when that makes the window grow (a long
    // specialist name), it grows evenly to all sides, so that a window already placed (shown, or
    // centred at its first show) stays centred where it was instead of growing to the right.
    void ChangeKeepingCentre(const std::function<void()>& change);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ConfirmationHub* hub_;
    ConfirmationAnswerQueue* answers_;
    std::uint64_t connection_ = 0;
};
