#pragma once

#include <QObject>
#include <future>
#include <nlohmann/json.hpp>
#include <string_view>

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
    // Sends `request` as the single argument of `target`. While not connected the future fails at
    // once.
    virtual std::future<nlohmann::json> Send(nlohmann::json request, std::string_view target,
                                             int timeoutSeconds) = 0;

Q_SIGNALS:
    // On the UI thread.
    void Connected();
    void Lost();
};
