#include "sync/merge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nabri::sync {
namespace {

using namespace std::chrono;

const UtcInstant kEarlier = sys_days{2026y / 12 / 1} + hours{9};
const UtcInstant kLater = kEarlier + minutes{5};

Version agreed() {
    Version v;
    v.task.id.bytes = {0x6f, 0x1c, 0x2a, 0x10, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
    v.task.description = "买牛奶";
    v.task.days_of_week = ByteSet{0, 1, 2, 3, 4, 5, 6};
    v.sort_order = 1024;
    return v;
}

Version described(std::string text, Version v = agreed()) {
    v.task.description = std::move(text);
    return v;
}

Version ticked(Version v = agreed()) {
    v.task.completed = true;
    return v;
}

Version moved(std::int64_t key, Version v = agreed()) {
    v.sort_order = key;
    return v;
}

// Every Monday.
Version weekly(Version v = agreed()) {
    v.task.days_of_week = ByteSet{0};
    return v;
}

// On the 15th of each month.
Version monthly(Version v = agreed()) {
    v.task.repeat_type = RepeatType::Month;
    v.task.days_of_month = ByteSet{15};
    v.task.days_of_week = ByteSet{};
    return v;
}

Version lunar(Version v = agreed()) {
    v.task.repeat_type = RepeatType::Year;
    v.task.lunar_date = LunarDate{8, 15};
    return v;
}

// Another app's rule, every other Monday, with Mondays as the nearest schedule.
Version foreign(Version v = weekly()) {
    v.task.foreign_rule = ForeignRule{{2026, 12, 7}, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", {}, {}};
    return v;
}

// The same rule with its nearest schedule read in another year.
Version foreign_read_later(Version v = foreign()) {
    v.task.day_of_year = 100;
    return v;
}

using Maybe = std::optional<Version>;
const Maybe kGone = std::nullopt;

struct Lost {
    Field field;
    Side loser;
};

struct Case {
    const char* name;
    Maybe base, local, remote;
    UtcInstant local_at, remote_at;
    Maybe merged;
    bool write_local, write_remote;
    std::vector<Lost> lost;
};

class MergeCases : public testing::TestWithParam<Case> {};

TEST_P(MergeCases, GiveTheMergedTaskTheWritesAndTheLosingVersions) {
    const Case& c = GetParam();
    const MergeResult result = merge(c.base, c.local, c.remote, c.local_at, c.remote_at);
    EXPECT_EQ(result.merged, c.merged);
    EXPECT_EQ(result.write_local, c.write_local);
    EXPECT_EQ(result.write_remote, c.write_remote);
    ASSERT_EQ(result.conflicts.size(), c.lost.size());
    for (std::size_t i = 0; i < c.lost.size(); ++i) {
        const Conflict& conflict = result.conflicts[i];
        EXPECT_EQ(conflict.field, c.lost[i].field) << i;
        EXPECT_EQ(conflict.loser, c.lost[i].loser) << i;
        EXPECT_EQ(conflict.losing, c.lost[i].loser == Side::Local ? c.local : c.remote) << i;
    }
}

// Neither side is favoured but at equal times: seen from the server's side,
// the same merge gives the same task with the writes swapped.
TEST_P(MergeCases, SwappingTheSidesSwapsTheWrites) {
    const Case& c = GetParam();
    // Within one second the server's side wins by rule, as the case itself says.
    if (floor<seconds>(c.local_at) == floor<seconds>(c.remote_at)) return;
    const MergeResult here = merge(c.base, c.local, c.remote, c.local_at, c.remote_at);
    const MergeResult there = merge(c.base, c.remote, c.local, c.remote_at, c.local_at);
    EXPECT_EQ(there.merged, here.merged);
    EXPECT_EQ(there.write_local, here.write_remote);
    EXPECT_EQ(there.write_remote, here.write_local);
    ASSERT_EQ(there.conflicts.size(), here.conflicts.size());
    for (std::size_t i = 0; i < here.conflicts.size(); ++i) {
        EXPECT_EQ(there.conflicts[i].field, here.conflicts[i].field);
        EXPECT_NE(there.conflicts[i].loser, here.conflicts[i].loser);
        EXPECT_EQ(there.conflicts[i].losing, here.conflicts[i].losing);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Merge, MergeCases, testing::Values(
    Case{"NothingChanged", agreed(), agreed(), agreed(), kEarlier, kLater, agreed(), false, false, {}},
    Case{"EditedHere", agreed(), described("买豆浆"), agreed(), kLater, kEarlier, described("买豆浆"), false, true, {}},
    Case{"TickedThere", agreed(), agreed(), ticked(), kLater, kEarlier, ticked(), true, false, {}},
    Case{"EditedHereTickedThere", agreed(), described("买豆浆"), ticked(), kEarlier, kLater,
         ticked(described("买豆浆")), true, true, {}},
    Case{"BothEditedHereLater", agreed(), described("买豆浆"), described("买酸奶"), kLater, kEarlier,
         described("买豆浆"), false, true, {{Field::Description, Side::Remote}}},
    Case{"BothEditedThereLater", agreed(), described("买豆浆"), described("买酸奶"), kEarlier, kLater,
         described("买酸奶"), true, false, {{Field::Description, Side::Local}}},
    Case{"BothEditedAtOneTimeTheServersWins", agreed(), described("买豆浆"), described("买酸奶"), kLater, kLater,
         described("买酸奶"), true, false, {{Field::Description, Side::Local}}},
    // The server's time has whole seconds: within its second, a change here
    // is no later than the server's.
    Case{"BothEditedInOneSecondTheServersWins", agreed(), described("买豆浆"), described("买酸奶"),
         kLater + milliseconds{700}, kLater, described("买酸奶"), true, false, {{Field::Description, Side::Local}}},
    Case{"BothEditedHereASecondLater", agreed(), described("买豆浆"), described("买酸奶"), kLater + seconds{1},
         kLater, described("买豆浆"), false, true, {{Field::Description, Side::Remote}}},
    Case{"BothMadeTheSameEdit", agreed(), ticked(), ticked(), kEarlier, kLater, ticked(), false, false, {}},
    Case{"UntickedHere", ticked(), agreed(), ticked(), kLater, kEarlier, agreed(), false, true, {}},
    Case{"RescheduledHereMovedThere", agreed(), weekly(), moved(3072), kEarlier, kLater,
         moved(3072, weekly()), true, true, {}},
    // Another app's rule travels with the schedule; the nearest fields beside
    // it are no change of their own.
    Case{"ForeignRuleThereEditedHere", agreed(), described("买豆浆"), foreign(), kLater, kEarlier,
         foreign(weekly(described("买豆浆"))), true, true, {}},
    Case{"ForeignRuleReadAgainLater", foreign(), described("买豆浆", foreign()), foreign_read_later(), kLater,
         kLater, described("买豆浆", foreign()), false, true, {}},
    Case{"RescheduledHereFromAForeignRule", foreign(), monthly(), foreign(), kLater, kEarlier, monthly(), false,
         true, {}},
    // The schedule travels whole: the later one, not a mix of both.
    Case{"BothRescheduledHereLater", agreed(), weekly(), monthly(), kLater, kEarlier, weekly(), false, true,
         {{Field::Schedule, Side::Remote}}},
    Case{"BothRescheduledThereLater", agreed(), lunar(), weekly(), kEarlier, kLater, weekly(), true, false,
         {{Field::Schedule, Side::Local}}},
    Case{"EveryFieldOnBothSides", agreed(), ticked(moved(512, weekly(described("一")))),
         moved(4096, monthly(described("二"))), kLater, kEarlier, ticked(moved(512, weekly(described("一")))),
         false, true,
         {{Field::Description, Side::Remote}, {Field::Schedule, Side::Remote}, {Field::SortOrder, Side::Remote}}},
    Case{"DeletedHereUnchangedThere", agreed(), kGone, agreed(), kLater, kEarlier, kGone, false, true, {}},
    Case{"DeletedHereEditedThere", agreed(), kGone, described("买酸奶"), kLater, kEarlier, described("买酸奶"),
         true, false, {}},
    Case{"DeletedHereMovedThere", agreed(), kGone, moved(9), kLater, kEarlier, moved(9), true, false, {}},
    Case{"DeletedThereUnchangedHere", agreed(), agreed(), kGone, kEarlier, kLater, kGone, true, false, {}},
    Case{"DeletedThereTickedHere", agreed(), ticked(), kGone, kEarlier, kLater, ticked(), false, true, {}},
    Case{"DeletedOnBothSides", agreed(), kGone, kGone, kEarlier, kLater, kGone, false, false, {}},
    Case{"NewHere", kGone, agreed(), kGone, kEarlier, kLater, agreed(), false, true, {}},
    Case{"NewThere", kGone, kGone, ticked(), kEarlier, kLater, ticked(), true, false, {}},
    Case{"FirstSyncEqual", kGone, agreed(), agreed(), kEarlier, kLater, agreed(), false, false, {}},
    Case{"FirstSyncDifferingThereLater", kGone, moved(1, described("买豆浆")), moved(2, ticked()), kEarlier, kLater,
         moved(2, ticked()), true, false,
         {{Field::Description, Side::Local}, {Field::Completed, Side::Local}, {Field::SortOrder, Side::Local}}},
    Case{"FirstSyncDifferingHereLater", kGone, weekly(), agreed(), kLater, kEarlier, weekly(), false, true,
         {{Field::Schedule, Side::Remote}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string{info.param.name}; });
// clang-format on

// Each schedule field belongs to the one schedule: a change of any of them
// alone is a change of the schedule, taken from the side that made it.
TEST(Merge, EveryScheduleFieldTravelsWithTheSchedule) {
    using Edit = void (*)(Task&);
    const Edit edits[] = {
        [](Task& t) { t.is_repeat = false; },
        [](Task& t) { t.repeat_type = RepeatType::Year; },
        [](Task& t) { t.days_of_week = ByteSet{2}; },
        [](Task& t) { t.days_of_month = ByteSet{31}; },
        [](Task& t) { t.day_of_year = 200; },
        [](Task& t) { t.exec_day = 3; },
        [](Task& t) { t.yearly_date = YearlyDate{2, 29}; },
        [](Task& t) { t.lunar_date = LunarDate{12, 30}; },
        [](Task& t) { t.workday_calendar = WorkdayCalendar::Cn; },
        [](Task& t) { t.limited_time = {23, 59, 0, 0}; },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        Version remote = agreed();
        edits[i](remote.task);
        // Edited here too, in another field: both edits stay.
        const MergeResult result = merge(agreed(), ticked(), remote, kLater, kEarlier);
        EXPECT_EQ(result.merged, ticked(remote)) << i;
        EXPECT_TRUE(result.write_local) << i;
        EXPECT_TRUE(result.conflicts.empty()) << i;
        // Against another schedule edited later here, it is the loser whole.
        const MergeResult lost = merge(agreed(), weekly(), remote, kLater, kEarlier);
        EXPECT_EQ(lost.merged, weekly()) << i;
        ASSERT_EQ(lost.conflicts.size(), 1u) << i;
        EXPECT_EQ(lost.conflicts[0].losing, remote) << i;
    }
}

// What the copy of the list keeps of each task's conflicts: the fields lost,
// each from the version that lost it; a lost place alone keeps nothing.
TEST(KeepLost, OneEntryATaskWithEachLostFieldFromItsLoser) {
    Version other = described("别的任务");
    other.task.id.bytes[15] = 0x02;
    const Version local = weekly(described("本地的字"));
    const Version remote = monthly(ticked(described("远端的字")));
    // The server's version with this computer's text, then with its tick too.
    Version remote_with_local_text = remote;
    remote_with_local_text.task.description = local.task.description;
    Version local_with_remote_schedule = remote_with_local_text;
    local_with_remote_schedule.task.completed = local.task.completed;
    struct Case {
        const char* name;
        std::vector<Conflict> conflicts;
        std::vector<LostVersion> expected;
    };
    const auto entry = [](Version v, bool description, bool completed, bool schedule) {
        return LostVersion{std::move(v.task), description, completed, schedule};
    };
    const Case cases[] = {
        {"a lost text", {{Field::Description, Side::Local, local}}, {entry(local, true, false, false)}},
        {"the text lost here, the schedule on the server",
         {{Field::Description, Side::Local, local}, {Field::Schedule, Side::Remote, remote}},
         {entry(local_with_remote_schedule, true, false, true)}},
        {"a place alone keeps nothing", {{Field::SortOrder, Side::Local, moved(7)}}, {}},
        {"a later round's loser replaces an earlier one's field",
         {{Field::Description, Side::Remote, remote}, {Field::Description, Side::Local, local}},
         {entry(remote_with_local_text, true, false, false)}},
        {"two tasks",
         {{Field::Completed, Side::Remote, remote}, {Field::Description, Side::Local, other}},
         {entry(remote, false, true, false), entry(other, true, false, false)}},
    };
    for (const Case& c : cases) {
        std::vector<LostVersion> lost;
        keep_lost(lost, c.conflicts);
        EXPECT_EQ(lost, c.expected) << c.name;
    }
}

// The reminder, its switch and its time together, is weighed apart from the
// schedule: a reminder set on one computer and a schedule chosen on another
// both stay, and two reminders set apart take the later one whole.
TEST(Merge, TheReminderIsAFieldOfItsOwn) {
    const auto reminded = [](Version v, TimeOfDay time, bool on = true) {
        v.task.remind_time = time;
        v.task.reminder = on;
        return v;
    };
    Version both = monthly(reminded(agreed(), {21, 0, 0, 0}));
    const MergeResult kept = merge(agreed(), monthly(), reminded(agreed(), {21, 0, 0, 0}), kLater, kEarlier);
    EXPECT_EQ(kept.merged, both);
    EXPECT_TRUE(kept.conflicts.empty());
    EXPECT_TRUE(kept.write_local);
    EXPECT_TRUE(kept.write_remote);

    const Version on = reminded(agreed(), {21, 0, 0, 0});
    const struct {
        const char* name;
        Version base;
        Version local;
        Version remote;
    } cases[] = {
        {"two times", agreed(), on, reminded(agreed(), {7, 30, 0, 0})},
        {"switched off here, moved there", on, reminded(on, {21, 0, 0, 0}, false), reminded(on, {7, 30, 0, 0})},
        {"one switched on, the other only its time", agreed(), on, reminded(agreed(), {8, 0, 0, 0}, false)},
    };
    for (const auto& c : cases) {
        const MergeResult later_here = merge(c.base, c.local, c.remote, kLater, kEarlier);
        EXPECT_EQ(later_here.merged, c.local) << c.name;
        ASSERT_EQ(later_here.conflicts.size(), 1U) << c.name;
        EXPECT_EQ(later_here.conflicts[0].field, Field::Reminder) << c.name;
        EXPECT_EQ(merge(c.base, c.local, c.remote, kEarlier, kLater).merged, c.remote) << c.name;
    }
}

}  // namespace
}  // namespace nabri::sync
