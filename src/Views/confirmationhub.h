#pragma once

#include <QObject>
#include <nlohmann/json.hpp>
#include <string_view>

#include "Services/agentsession.h"

// The agent hub a confirmation window answers on ("authorization" or "updates"), as its owner
// supplies it: the window never opens a connection itself, so building and showing it never waits
// for the agent.
class ConfirmationHub : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ConfirmationHub() override = default;

    // Begins connecting in the background; nothing when connected or already connecting.
    virtual void Start() = 0;
    virtual bool IsConnected() const = 0;
    // Sends `argument` as the single argument of `target` and calls `handler` once with what it
    // came to, later, on `context`'s thread (never when `context` is gone). While not connected
    // the handler is told ConnectionLost and nothing is sent.
    virtual void Invoke(nlohmann::json argument, std::string_view target, QObject* context,
                        tavero::orv::services::ReplyHandler handler) = 0;

Q_SIGNALS:
    // On the UI thread.
    void Connected();
    void Lost();
};
