/*
 * Checks a catalogue that maps an integer state type to a record of text, background colour and
 * foreground colour. A fresh store already answers for types 0, 1 and 4, and the other types
 * looked up here fall back to a record of type -1. The parameterised lookups build a new store per
 * row, so no row can influence the next. The remaining tests cover adding records and the bare
 * StateInfo, whose default differs from the fallback: the same type -1, but empty strings.
 */
#include <gtest/gtest.h>

#include <QMetaType>

#include "Entities/stateinfo.h"
#include "Services/statestore.h"

namespace {

using tavero::orv::entities::StateInfo;
using tavero::orv::services::StateStore;

// The requested and the expected type are separate because a lookup may answer with another type:
// requesting 2 gives a record of type -1.
struct StateRow {
    int requested;
    int expectedType;
    const char* text;
    const char* background;
    const char* foreground;
};

class StateStoreLookup : public testing::TestWithParam<StateRow> {};

TEST_P(StateStoreLookup, MapsTypeToItsRowOrToNoService) {
    const StateRow& row = GetParam();
    const StateInfo state = StateStore().GetState(row.requested);
    EXPECT_EQ(state.StateType(), row.expectedType);
    EXPECT_EQ(state.Text(), row.text);
    EXPECT_EQ(state.BackgroundColor(), row.background);
    EXPECT_EQ(state.ForegroundColor(), row.foreground);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, StateStoreLookup,
                         testing::Values(StateRow{-1, -1, "NoServiceState", "#33EB5976", "#EB5976"},
                                         StateRow{0, 0, "OfflineState", "#33CCCCCC", "#B3B3B3"},
                                         StateRow{1, 1, "OnlineState", "#333ED8AF", "#3ED8AF"},
                                         StateRow{4, 4, "NoSupportGroupState", "#33FFA366", "#FFA366"},
                                         // Unknown types, between and beyond the known ones, give the default
                                         // record with type -1, not the requested type.
                                         StateRow{2, -1, "NoServiceState", "#33EB5976", "#EB5976"},
                                         StateRow{5, -1, "NoServiceState", "#33EB5976", "#EB5976"},
                                         StateRow{100, -1, "NoServiceState", "#33EB5976", "#EB5976"},
                                         StateRow{-7, -1, "NoServiceState", "#33EB5976", "#EB5976"}));

TEST(StateStore, AddStateKeepsTheExistingRow) {
    StateStore store;
    // Type 0 is already taken, so the checks below fail if adding replaced or merged a part of the
    // built-in row.
    store.AddState(StateInfo(0, "Other", "#11223344", "#223344"));
    const StateInfo offline = store.GetState(0);
    EXPECT_EQ(offline.Text(), "OfflineState");
    EXPECT_EQ(offline.BackgroundColor(), "#33CCCCCC");
    EXPECT_EQ(offline.ForegroundColor(), "#B3B3B3");
}

TEST(StateStore, AddStateAddsANewType) {
    StateStore store;
    store.AddState(StateInfo(7, "Custom", "#33000000", "#000000"));
    EXPECT_EQ(store.GetState(7).Text(), "Custom");
    // Other stores are unaffected: the catalogue is a value, not shared state.
    EXPECT_EQ(StateStore().GetState(7).StateType(), -1);
}

TEST(StateInfo, DefaultRecordAndRegisteredName) {
    const StateInfo state;
    EXPECT_EQ(state.StateType(), -1);
    EXPECT_TRUE(state.Text().empty());
    EXPECT_TRUE(state.BackgroundColor().empty());
    EXPECT_TRUE(state.ForegroundColor().empty());

    tavero::orv::entities::RegisterStateInfoMetaType();
    // The lookup by name depends on the registration call above. The assertion ends the test on an
    // invalid type before the comparison.
    const QMetaType type = QMetaType::fromName("tavero::orv::entities::StateInfo");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<StateInfo>());
}

}  // namespace
