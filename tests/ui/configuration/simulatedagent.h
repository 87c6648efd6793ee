#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Communication/hubtype.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"

namespace configtest {

using namespace std::chrono_literals;

// The simulated agent in this process, with helpers to read what the workstation sent it.
class SimulatedAgent {
public:
    SimulatedAgent() : sim_(MakeOptions()) { started_ = sim_.Start(); }

    bool Started() const { return started_; }
    tavero::orv::agentsim::AgentSimulator& Sim() { return sim_; }
    int Port() const { return sim_.Port(); }

    // A started manager for `hub` (shared, as the windows hold them).
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> Connect(
        tavero::orv::communication::HubType hub) {
        auto manager = std::make_shared<tavero::orv::communication::WebSocketRequestManager>();
        if (!manager->Start("127.0.0.1", sim_.Port(), hub, 5)) {
            return nullptr;
        }
        return manager;
    }

    // Invocations received on a hub from record index `from` on.
    std::vector<nlohmann::json> Invocations(tavero::orv::agentsim::Hub hub, std::size_t from = 0) {
        std::vector<nlohmann::json> found;
        const auto records = sim_.Records().Snapshot();
        for (std::size_t i = from; i < records.size(); ++i) {
            const auto& record = records[i];
            if (record.hub == hub && record.json.is_object() && record.json.value("type", 0) == 1) {
                found.push_back(record.json);
            }
        }
        return found;
    }

    // The type codes of the "ProcessRequest" envelopes on the user hub, in arrival order.
    std::vector<int> UserTypeCodes(std::size_t from = 0) {
        std::vector<int> codes;
        for (const auto& invocation : Invocations(tavero::orv::agentsim::Hub::User, from)) {
            codes.push_back(invocation.at("arguments").at(0).at("TypeCode").get<int>());
        }
        return codes;
    }

    // The "Request" text of the first user-hub envelope with `typeCode` from `from` on.
    std::string RequestText(int typeCode, std::size_t from = 0) {
        for (const auto& invocation : Invocations(tavero::orv::agentsim::Hub::User, from)) {
            const auto& envelope = invocation.at("arguments").at(0);
            if (envelope.at("TypeCode") == typeCode) {
                return envelope.at("Request").get<std::string>();
            }
        }
        return "<none>";
    }

    // Waits until `count` invocations arrived on the hub from record index `from` on.
    bool WaitForInvocations(tavero::orv::agentsim::Hub hub, std::size_t count, std::size_t from = 0,
                            std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Invocations(hub, from).size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            sim_.Records().WaitFor([](const auto&) { return true; }, 20ms, sim_.Records().Size());
        }
        return true;
    }

private:
    static tavero::orv::agentsim::SimulatorOptions MakeOptions() {
        tavero::orv::agentsim::SimulatorOptions options;
        options.port = 0;
        return options;
    }

    tavero::orv::agentsim::AgentSimulator sim_;
    bool started_ = false;
};

}  // namespace configtest
