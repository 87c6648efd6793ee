#include "Views/confirmationanswerqueue.h"

#include <spdlog/spdlog.h>

#include <QPointer>
#include <exception>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/requesterror.h"
#include "Views/confirmationhub.h"
#include "Views/noticedialogs.h"

namespace communication = tavero::orv::communication;

namespace {

constexpr int kRetryMs = 500;

// The request never reached an agent that could answer it: worth sending again once the hub is up.
bool IsHubDown(const std::exception& error) {
    const auto* failure = dynamic_cast<const communication::RequestError*>(&error);
    if (failure == nullptr) {
        return false;
    }
    switch (failure->reason()) {
        case communication::RequestFailure::NotRunning:
        case communication::RequestFailure::ConnectionLost:
        case communication::RequestFailure::Stopped:
        case communication::RequestFailure::ShuttingDown:
            return true;
        default:
            return false;
    }
}

}  // namespace

ConfirmationAnswerQueue::ConfirmationAnswerQueue(ConfirmationHub* hub, Texts texts, QObject* parent)
    : QObject(parent), hub_(hub), texts_(std::move(texts)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &ConfirmationAnswerQueue::OnDeadline);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (hub_ != nullptr) {
            hub_->Start();
        }
    });
    connect(hub_, &ConfirmationHub::Connected, this, &ConfirmationAnswerQueue::DeliverWaiting);
    connect(hub_, &QObject::destroyed, this, [this] { hub_ = nullptr; });
}

bool ConfirmationAnswerQueue::IsSettled() const {
    return waiting_.empty() && !reporting_;
}

void ConfirmationAnswerQueue::Answer(nlohmann::json answer) {
    waiting_.push_back(std::move(answer));
    if (waiting_.size() == 1 && hub_ != nullptr && hub_->IsConnected()) {
        DeliverWaiting();
        return;
    }
    WaitForHub();
}

void ConfirmationAnswerQueue::DeliverWaiting() {
    if (waiting_.empty() || hub_ == nullptr || !hub_->IsConnected()) {
        return;
    }
    while (!waiting_.empty()) {
        // Awaited on the UI thread, for at most the request time-out; the agent's reply has no
        // further effect.
        try {
            auto future = hub_->Send(waiting_.front(), communication::kSendResponseTarget,
                                     communication::CurrentAgentTimeouts().requestSeconds);
            const nlohmann::json reply = future.get();
            spdlog::debug("{}{}", texts_.resultLog, reply.dump());
        } catch (const std::exception& error) {
            if (IsHubDown(error)) {
                // Not delivered: the connection went (or the agent turned the handshake down just
                // after it was written). The answer waits for the hub to come back.
                spdlog::warn("{}{}; waiting for the hub", texts_.errorLog, error.what());
                WaitForHub();
                return;
            }
            spdlog::error("{}{}", texts_.errorLog, error.what());
        }
        waiting_.pop_front();
    }
    deadline_.stop();
    retry_.stop();
    Q_EMIT Settled();
}

void ConfirmationAnswerQueue::WaitForHub() {
    if (!deadline_.isActive()) {
        deadline_.start(communication::CurrentAgentTimeouts().requestSeconds * 1000);
        retry_.start();
    }
    if (hub_ != nullptr) {
        hub_->Start();
    }
}

void ConfirmationAnswerQueue::OnDeadline() {
    if (waiting_.empty()) {
        return;
    }
    retry_.stop();
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        spdlog::error("{}", texts_.notSentLog);
    }
    waiting_.clear();
    // Settled only once the user has read it: the next confirmation must not open over the notice.
    reporting_ = true;
    const QPointer<ConfirmationAnswerQueue> self(this);
    NoticeDialogs::Show(texts_.noConnectionKey, nullptr, [self] {
        if (!self) {
            return;
        }
        self->reporting_ = false;
        Q_EMIT self->Settled();
    });
}
