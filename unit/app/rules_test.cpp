// The recorder's pure rules: the dragged rectangle, the region limits and what each state allows.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "app/cycle.h"
#include "app/overlay.h"

namespace {

using cycle::State;

void expectRect(const RECT& actual, const RECT& expected)
{
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

struct DragCase {
    const char* name;
    RECT monitor;
    POINT anchor;
    POINT point;
    RECT expected;
};

constexpr RECT Primary{0, 0, 1920, 1080};

const DragCase dragCases[] = {
    {"click without a move is empty at the point", Primary, {300, 200}, {300, 200}, {300, 200, 300, 200}},
    {"even drag stays as dragged", Primary, {100, 100}, {420, 300}, {100, 100, 420, 300}},
    {"reverse drag gives the same rectangle", Primary, {420, 300}, {100, 100}, {100, 100, 420, 300}},
    {"odd width loses its right column", Primary, {100, 100}, {201, 140}, {100, 100, 200, 140}},
    {"odd width from the right still moves the right edge", Primary, {201, 140}, {100, 100}, {100, 100, 200, 140}},
    {"odd height loses its bottom row", Primary, {10, 10}, {50, 111}, {10, 10, 50, 110}},
    {"points past the bottom right clamp to the monitor edge",
     Primary,
     {1000, 500},
     {2500, 1500},
     {1000, 500, 1920, 1080}},
    {"points left of and above the window clamp to the origin", Primary, {10, 12}, {-50, -60}, {0, 0, 10, 12}},
    {"whole monitor of odd height", {0, 0, 1366, 767}, {0, 0}, {1366, 767}, {0, 0, 1366, 766}},
    {"monitor left of and above the primary",
     {-1280, -1024, 0, 0},
     {-1000, -900},
     {-801, -700},
     {-1000, -900, -802, -700}},
    {"drag onto a neighbouring monitor stays on this one",
     {-1280, 0, 0, 1024},
     {-200, 100},
     {300, 1100},
     {-200, 100, 0, 1024}},
};

void PrintTo(const DragCase& drag, std::ostream* out)
{
    *out << drag.name;
}

class Selection : public testing::TestWithParam<DragCase> {};

TEST_P(Selection, FollowsTheDragInsideTheMonitor)
{
    const DragCase& drag = GetParam();
    expectRect(overlay::selectionFrom(drag.anchor, drag.point, drag.monitor), drag.expected);
}

INSTANTIATE_TEST_SUITE_P(Drags, Selection, testing::ValuesIn(dragCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(RegionLimits, AcceptOnlySixteenSquareToUltraHd)
{
    struct Case {
        RECT region;
        bool allowed;
    } const cases[] = {
        {{0, 0, 16, 16}, true},
        {{-3840, -2160, 0, 0}, true},
        {{100, 100, 3940, 2260}, true},
        {{0, 0, 14, 16}, false},
        {{0, 0, 16, 14}, false},
        {{0, 0, 3842, 2160}, false},
        {{0, 0, 3840, 2162}, false},
        {{5, 5, 5, 5}, false},
        {{400, 0, 100, 300}, false},
        {{0, 400, 300, 100}, false},
        {{LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cycle::regionAllowed(c.region), c.allowed)
            << c.region.left << "," << c.region.top << "-" << c.region.right << "," << c.region.bottom;
    }
}

constexpr State allStates[] = {State::Idle, State::Selecting, State::Recording, State::Finishing, State::HandingOff};

TEST(StateTable, OnlyAnIdleRecorderWithSettingsClosedBeginsASelection)
{
    for (State state : allStates) {
        EXPECT_EQ(cycle::mayBeginSelection(state, false), state == State::Idle) << static_cast<int>(state);
        EXPECT_FALSE(cycle::mayBeginSelection(state, true)) << static_cast<int>(state);
    }
}

TEST(StateTable, ExitWaitsOnlyForARecordingUnderWay)
{
    for (State state : allStates) {
        EXPECT_EQ(cycle::closesAtOnce(state), state == State::Idle || state == State::Selecting)
            << static_cast<int>(state);
    }
}

} // namespace
