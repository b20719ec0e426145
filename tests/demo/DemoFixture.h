#pragma once
// A demo session on the virtual clock and a simulated Mac (the island
// controller tests' platform), in the language the test chooses.
#include <gtest/gtest.h>

#include <memory>

#include "app/AppTestServices.h"
#include "controller/IslandControllerFixture.h"
#include "demo/DemoWindow.h"
#include "hub/HubIsland.h"

namespace demotest {

class DemoFixture : public islandtest::IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        language = std::make_unique<apptest::AppTestServices>();
        language->useEnglish();
    }
    void TearDown() override {
        session.reset();
        hub::HubIsland::liteLook = false;
        IslandControllerTest::TearDown();
        language.reset();
    }

    demo::DemoServices services() { return platformServices(); }

    // Builds the tour; `run` starts it at once (no marker wait).
    void make(bool lite, bool run = true) {
        session = std::make_unique<demo::DemoSession>(services(), lite, [this] { ++terminations; });
        if (run) {
            runAt = loop.now();
            session->script().run();
        }
    }
    // Moves the clock to `t` seconds after the tour started.
    void at(double t) {
        const auto target = runAt + rt::seconds(t);
        if (target > loop.now()) loop.advance(target - loop.now());
    }

    demo::DemoState& state() { return session->state(); }
    island::IslandModel& demoModel() { return session->model(); }
    std::string alertID() { return *demoModel().alert ? (*demoModel().alert)->id : std::string(); }
    std::string hubID() { return *demoModel().hub ? (*demoModel().hub)->id : std::string(); }
    std::string caption() { return state().caption->value_or(""); }

    std::unique_ptr<apptest::AppTestServices> language;
    std::unique_ptr<demo::DemoSession> session;
    rt::MonoTime runAt{};
    int terminations = 0;
};

}  // namespace demotest
