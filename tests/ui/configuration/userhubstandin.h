#pragma once

#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "Communication/genericresponse.h"
#include "Communication/websocketrequestmanager.h"
#include "Views/settingswidget.h"

namespace configtest {

// Does for a settings page what the main window does with the user hub's agent messages: each
// answer to a read ends one loading step and hands its value to the page, on the UI thread and in
// arrival order. Counts the steps it ended so tests can check that every started step ends once.
// The manager must be stopped before the page is destroyed (its reader thread posts to the page).
class UserHubStandIn {
public:
    UserHubStandIn(const std::shared_ptr<tavero::orv::communication::WebSocketRequestManager>& manager,
                   SettingsWidget* page)
        : page_(page), state_(std::make_shared<State>()) {
        manager->SetUnhandledMessage([page = page_, state = state_](const nlohmann::json& message) {
            const auto pushed = tavero::orv::communication::GenericResponse::FromMessage(message);
            {
                const std::lock_guard lock(state->mutex);
                state->received.push_back(pushed.typeCode);
            }
            // The page is the call's context: calls still queued when it is destroyed are dropped.
            QMetaObject::invokeMethod(
                page, [page, state, pushed] { Deliver(*page, *state, pushed); }, Qt::QueuedConnection);
        });
    }

    // Forgets the steps ended so far (UI thread).
    void ResetCounts() {
        state_->readStepsEnded = 0;
        state_->switchStepsEnded = 0;
    }

    // Loading steps ended by read answers (1202 pushes are counted apart).
    int ReadStepsEnded() const { return state_->readStepsEnded; }
    int SwitchStepsEnded() const { return state_->switchStepsEnded; }

    std::vector<int> Received() const {
        const std::lock_guard lock(state_->mutex);
        return state_->received;
    }

private:
    struct State {
        int readStepsEnded = 0;  // UI thread only
        int switchStepsEnded = 0;
        mutable std::mutex mutex;
        std::vector<int> received;
    };

    static bool Flag(const std::string& text) { return QString::fromStdString(text).toLower() == u"true"; }

    static void Deliver(SettingsWidget& page, State& state,
                        const tavero::orv::communication::GenericResponse& pushed) {
        const QString text = QString::fromStdString(pushed.response);
        switch (pushed.typeCode) {
            case 1200:
                ++state.readStepsEnded;
                page.OnOneTimePasswordChanged(text);
                break;
            case 1205:
                ++state.readStepsEnded;
                page.OnHostUrlChanged(text);
                break;
            case 1300:
                ++state.readStepsEnded;
                page.OnGroupCodeChanged(text);
                break;
            case 1206:
                ++state.readStepsEnded;
                page.OnMainPasswordConfigured(Flag(pushed.response));
                break;
            case 1207:
                ++state.readStepsEnded;
                page.OnRequireConfirmationConfigured(Flag(pushed.response));
                break;
            case 1209:
                ++state.readStepsEnded;
                page.OnOneTimePasswordConfigured(Flag(pushed.response));
                break;
            case 1202:
                ++state.switchStepsEnded;
                break;
            default:
                break;
        }
    }

    SettingsWidget* page_;
    std::shared_ptr<State> state_;
};

}  // namespace configtest
