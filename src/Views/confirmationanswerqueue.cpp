#include "Views/confirmationanswerqueue.h"

#include <spdlog/spdlog.h>

#include <QPointer>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/requesterror.h"
#include "Entities/result.h"
#include "Services/agentreply.h"
#include "Views/confirmationhub.h"
#include "Views/noticedialogs.h"

namespace communication = tavero::orv::communication;
using tavero::orv::entities::Result;
using tavero::orv::services::AgentReply;

namespace {

constexpr int kRetryMs = 500;

// A completion whose result says {"success": false}; one without a result (a method without a
// value) took the answer.
bool IsRefusal(const nlohmann::json& completion) {
    if (!completion.is_object()) {
        return false;
    }
    const auto result = completion.find("result");
    if (result == completion.end() || !result->is_object()) {
        return false;
    }
    const auto success = result->find("success");
    return success != result->end() && success->is_boolean() && !success->get<bool>();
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
    return waiting_.empty() && writing_ == 0 && !reporting_;
}

void ConfirmationAnswerQueue::Answer(nlohmann::json answer, std::uint64_t question) {
    waiting_.push_back({std::move(answer), question});
    if (hub_ != nullptr && hub_->IsConnected()) {
        DeliverWaiting();
        return;
    }
    WaitForHub();
}

void ConfirmationAnswerQueue::DeliverWaiting() {
    if (waiting_.empty() || hub_ == nullptr || !hub_->IsConnected()) {
        return;
    }
    deadline_.stop();
    retry_.stop();
    while (!waiting_.empty()) {
        // Taken out before it is written: from here on it is never written again.
        Waiting written = std::move(waiting_.front());
        waiting_.pop_front();
        ++writing_;
        nlohmann::json answer = written.answer;
        hub_->Invoke(std::move(answer), communication::kSendResponseTarget, this,
                     [this, written = std::move(written)](const AgentReply& reply) mutable {
                         OnOutcome(std::move(written), reply);
                     });
    }
}

void ConfirmationAnswerQueue::OnOutcome(Waiting written, const AgentReply& reply) {
    --writing_;
    if (reply.succeeded()) {
        if (IsRefusal(reply.completion())) {
            // The agent did not take the answer: the question is still open there.
            const Result result = Result::FromAnswer(reply.completion());
            spdlog::error("{}{}", texts_.errorLog,
                          result.message.empty() ? reply.completion().dump() : result.message);
        } else {
            spdlog::debug("{}{}", texts_.resultLog, reply.completion().dump());
        }
    } else if (reply.connectionId() == 0 &&
               reply.failure() == communication::RequestFailure::ConnectionLost) {
        // Never written: the hub went between the check and the send. It waits for the hub again.
        spdlog::warn("{}{}; waiting for the hub", texts_.errorLog, reply.errorText());
        waiting_.push_front(std::move(written));
        WaitForHub();
        return;
    } else {
        // Written (or refused by the link): whatever became of it, it is not sent again.
        spdlog::error("{}{}", texts_.errorLog, reply.errorText());
    }
    TellIfSettled();
}

int ConfirmationAnswerQueue::Withdraw(const std::function<bool(std::uint64_t question)>& ended) {
    int withdrawn = 0;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->question != 0 && ended(it->question)) {
            it = waiting_.erase(it);
            ++withdrawn;
        } else {
            ++it;
        }
    }
    if (withdrawn > 0 && waiting_.empty()) {
        deadline_.stop();
        retry_.stop();
        TellIfSettled();
    }
    return withdrawn;
}

void ConfirmationAnswerQueue::TellIfSettled() {
    if (IsSettled()) {
        Q_EMIT Settled();
    }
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
        self->TellIfSettled();
    });
}
