// The schedule editor, driven through the real QML as a person would: opened
// from a row editor, each kind picked, confirmed, cancelled and refused, by
// mouse and by keyboard alone. Today is Monday 14 December 2026.

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

constexpr std::int32_t kYear = 2026;

const AppState& state_of(Harness& h) { return std::get<Ready>(h.controller().application()).state; }

QQuickItem* row_editor(Harness& h, int index) {
    for (auto* editor : h.items("taskEditor")) {
        if (QStringLiteral("task-%1").arg(editor->property("taskIndex").toInt()) == QStringLiteral("task-%1").arg(index)) return editor;
    }
    return nullptr;
}

// The button under a row editor that opens the schedule editor.
QQuickItem* schedule_button(Harness& h, int index) {
    QQuickItem* editor = row_editor(h, index);
    if (editor == nullptr) return nullptr;
    return find_item(editor->parentItem()->parentItem(), QStringLiteral("scheduleButton"));
}

QString text_of(Harness& h, const char* name) { return h.item(QString::fromLatin1(name))->property("text").toString(); }

bool checked(Harness& h, const QString& name) { return h.item(name)->property("checked").toBool(); }

QStringList checked_kinds(Harness& h) {
    QStringList out;
    for (int k = 0; k < 6; ++k) {
        const QString name = QStringLiteral("scheduleKind%1").arg(k);
        if (checked(h, name)) out << h.item(name)->property("label").toString();
    }
    return out;
}

Task with_schedule(std::string description, const Schedule& schedule) {
    Task t = make_task(std::move(description));
    assign_schedule(schedule, t, kYear);
    return t;
}

// Edits row `index` and opens its schedule editor with a click.
void open_editor(Harness& h, int index) {
    h.controller().edit(index);
    QTRY_VERIFY(shown(schedule_button(h, index)));
    h.click(schedule_button(h, index));
    QTRY_VERIFY(shown(h.item("scheduleDialog")));
    QVERIFY(!shown(h.item("mainScreen")));
}

// Back on the main screen with the row still editing and its editor focused.
void expect_back_on_row(Harness& h, int index) {
    QTRY_VERIFY(shown(h.item("mainScreen")));
    QVERIFY(!shown(h.item("scheduleDialog")));
    QVERIFY(state_of(h).editing.contains(static_cast<std::size_t>(index)));
    QTRY_COMPARE(h.focused(), row_editor(h, index));
}

}  // namespace

class ScheduleEditorTest : public QObject {
    Q_OBJECT

    std::shared_ptr<Storage> storage;
    std::unique_ptr<Harness> h;

    void open_with(std::vector<Task> tasks) {
        storage = std::make_shared<Storage>();
        storage->loaded = state_with(std::move(tasks));
        h = std::make_unique<Harness>(storage);
        QVERIFY(h->open());
        QVERIFY(h->start());
        QTRY_VERIFY(!h->labels().isEmpty());  // rows are laid out on the next frame
    }

private slots:
    void cleanup() { h.reset(); }

    // Each kind picked with the mouse and confirmed: the task takes exactly
    // that schedule (and keeps the rest), the row shows its summary, and the
    // save carries it.
    void eachKindPickedAndConfirmed() {
        struct Case {
            const char* name;
            int kind;
            std::function<void(Harness&)> choose;  // after the kind is picked
            Schedule expected;
            const char* summary;  // under the idle row; empty for daily
            const char* next_due;
        };
        const Case cases[] = {
            {"daily", 0, {}, {.kind = ScheduleKind::Daily}, "", "下次重复：2026 年 12 月 15 日（周二）"},
            {"weekdays", 1, {}, {.kind = ScheduleKind::Weekdays}, "工作日", "下次重复：2026 年 12 月 15 日（周二）"},
            // The task's own Friday is kept; Wednesday is added.
            {"weekly", 2, [](Harness& h) { h.click(h.item("scheduleWeekday2")); },
             {.kind = ScheduleKind::Weekly, .weekdays = {2, 4}}, "每周三、五", "下次重复：2026 年 12 月 16 日（周三）"},
            // Today's 14th is offered; the 31st replaces it.
            {"monthly", 3,
             [](Harness& h) {
                 QVERIFY(checked(h, "scheduleMonthDay14"));
                 QVERIFY(!shown(h.item("scheduleMonthEndNote")));
                 h.click(h.item("scheduleMonthDay14"));
                 h.click(h.item("scheduleMonthDay31"));
                 QVERIFY(shown(h.item("scheduleMonthEndNote")));
                 QCOMPARE(text_of(h, "scheduleMonthEndNote"), QStringLiteral("当月没有 31 日时，该日跳过"));
             },
             {.kind = ScheduleKind::Monthly, .month_days = {31}}, "每月 31 日", "下次重复：2026 年 12 月 31 日（周四）"},
            // Today's date is offered; the month steps past December to January.
            {"yearly", 4,
             [](Harness& h) {
                 QCOMPARE(text_of(h, "scheduleNextDue"), QStringLiteral("下次重复：2027 年 12 月 14 日（周二）"));
                 h.click(h.item("scheduleMonth"));
                 h.press(Qt::Key_Up);
                 h.click(h.item("scheduleDay"));
                 h.press(Qt::Key_Down);
             },
             {.kind = ScheduleKind::Yearly, .month = 1, .day = 13}, "每年 1 月 13 日",
             "下次重复：2027 年 1 月 13 日（周三）"},
            {"once", 5, {}, {.kind = ScheduleKind::Once}, "不重复", "不再重复"},
        };
        for (const auto& c : cases) {
            Task weekly = with_schedule("每周五打扫", {.kind = ScheduleKind::Weekly, .weekdays = {4}});
            weekly.completed = true;
            open_with({make_task("a"), weekly});
            const Task first = state_of(*h).tasks[0];
            open_editor(*h, 1);
            QCOMPARE(checked_kinds(*h), QStringList{"每周"});
            QCOMPARE(text_of(*h, "scheduleTask"), QStringLiteral("每周五打扫"));

            h->click(h->item(QStringLiteral("scheduleKind%1").arg(c.kind)));
            QCOMPARE(checked_kinds(*h).size(), 1);
            if (c.choose) c.choose(*h);
            QCOMPARE(text_of(*h, "scheduleNextDue"), QString::fromUtf8(c.next_due));
            h->click(h->item("scheduleOkButton"));

            expect_back_on_row(*h, 1);
            const Task& task = state_of(*h).tasks[1];
            QVERIFY2(schedule_of(task, kYear) == c.expected, c.name);
            QVERIFY(task.completed);
            QCOMPARE(task.description, std::string("每周五打扫"));
            QVERIFY(state_of(*h).tasks[0] == first);
            const QString summary = QString::fromUtf8(c.summary);
            QTRY_COMPARE(schedule_button(*h, 1)->property("label").toString(),
                         QStringLiteral("重复：") + (summary.isEmpty() ? QStringLiteral("每天") : summary));
            QTRY_VERIFY(storage->last_save_is([&](const SavedState& s) { return s.tasks.at(1) == task; }));

            h->press(Qt::Key_Return);  // leaves the row editor
            QTRY_VERIFY(!shown(row_editor(*h, 1)));
            QList<QQuickItem*> lines = h->items("taskSchedule");
            QStringList shown_lines;
            for (auto* line : lines) {
                if (shown(line)) shown_lines << line->property("text").toString();
            }
            QCOMPARE(shown_lines, summary.isEmpty() ? QStringList{} : QStringList{summary});
        }
    }

    // 取消 and Escape both leave the task as it was, whatever was picked, and
    // the next opening starts again from the task.
    void cancelAndEscapeChangeNothing() {
        for (const bool escape : {false, true}) {
            open_with({with_schedule("a", {.kind = ScheduleKind::Weekdays})});
            open_editor(*h, 0);
            const Task before = state_of(*h).tasks[0];
            h->click(h->item("scheduleKind3"));
            h->click(h->item("scheduleMonthDay5"));
            if (escape) {
                h->press(Qt::Key_Escape);
            } else {
                h->click(h->item("scheduleCancelButton"));
            }
            expect_back_on_row(*h, 0);
            QVERIFY(state_of(*h).tasks[0] == before);

            h->click(schedule_button(*h, 0));
            QTRY_VERIFY(shown(h->item("scheduleDialog")));
            QCOMPARE(checked_kinds(*h), QStringList{"工作日"});
            QVERIFY(!shown(h->item("scheduleMonthDays")));
        }
    }

    // A week or a month without a day cannot be confirmed: 确定 does nothing
    // and a muted hint says why, until a day is chosen.
    void aChoiceWithoutADayIsRefused() {
        const struct {
            const char* kind;
            const char* today;
            const char* other;
            Schedule expected;
        } cases[] = {
            {"scheduleKind2", "scheduleWeekday0", "scheduleWeekday6", {.kind = ScheduleKind::Weekly, .weekdays = {6}}},
            {"scheduleKind3", "scheduleMonthDay14", "scheduleMonthDay2",
             {.kind = ScheduleKind::Monthly, .month_days = {2}}},
        };
        for (const auto& c : cases) {
            open_with({make_task("a")});
            open_editor(*h, 0);
            const Task before = state_of(*h).tasks[0];
            h->click(h->item(c.kind));
            h->click(h->item(c.today));  // the only day chosen, now off
            QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("请至少选择一天"));
            QTRY_VERIFY(h->saves_settled());
            const std::size_t saves = storage->save_count();

            h->click(h->item("scheduleOkButton"));
            QTest::qWait(20);
            QVERIFY(shown(h->item("scheduleDialog")));
            QVERIFY(state_of(*h).tasks[0] == before);
            QCOMPARE(storage->save_count(), saves);

            h->click(h->item(c.other));
            QVERIFY(text_of(*h, "scheduleNextDue").startsWith(QStringLiteral("下次重复：")));
            h->click(h->item("scheduleOkButton"));
            expect_back_on_row(*h, 0);
            QVERIFY(schedule_of(state_of(*h).tasks[0], kYear) == c.expected);
        }
    }

    // Tab, Space, Enter, the arrow keys and Escape are enough; keys typed
    // while the editor is up reach nothing behind it.
    void keyboardAlone() {
        open_with({make_task("a"), make_task("b")});
        h->controller().edit(1);
        QTRY_COMPARE(h->focused(), row_editor(*h, 1));

        for (int i = 0; i < 5; ++i) h->press(Qt::Key_Tab);  // past ↑, ↓, delete and 确认
        QCOMPARE(h->focused(), schedule_button(*h, 1));
        h->press(Qt::Key_Space);
        QTRY_VERIFY(shown(h->item("scheduleDialog")));
        QTRY_COMPARE(h->focused(), h->item("scheduleKind0"));  // 每天, the task's kind
        QVERIFY(h->focused()->property("visualFocus").toBool());

        // Typing reaches no field behind the editor.
        h->type(QStringLiteral("zz"));
        h->press(Qt::Key_Backspace);
        QCOMPARE(state_of(*h).tasks[1].description, std::string("b"));
        QCOMPARE(state_of(*h).input_value, std::string(""));

        h->press(Qt::Key_Right);
        h->press(Qt::Key_Right);
        QCOMPARE(h->focused(), h->item("scheduleKind2"));
        h->press(Qt::Key_Space);  // 每周, with today's Monday
        QCOMPARE(checked_kinds(*h), QStringList{"每周"});
        for (int i = 0; i < 4; ++i) h->press(Qt::Key_Tab);  // past the other kinds
        QCOMPARE(h->focused(), h->item("scheduleWeekday0"));
        h->press(Qt::Key_Tab);
        h->press(Qt::Key_Return);  // Tuesday on
        h->press(Qt::Key_Tab);
        h->press(Qt::Key_Enter);  // Wednesday on
        h->press(Qt::Key_Space);  // and off again
        for (int i = 0; i < 5; ++i) h->press(Qt::Key_Tab);  // past Thursday .. Sunday
        QCOMPARE(h->focused(), h->item("scheduleOkButton"));
        h->press(Qt::Key_Return);

        expect_back_on_row(*h, 1);
        QVERIFY(schedule_of(state_of(*h).tasks[1], kYear) ==
                (Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0, 1}}));
        h->press(Qt::Key_End);
        h->type(QStringLiteral("c"));
        QCOMPARE(state_of(*h).tasks[1].description, std::string("bc"));

        // Again, and away with Escape from the grid of days.
        for (int i = 0; i < 5; ++i) h->press(Qt::Key_Tab);
        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->focused(), h->item("scheduleKind2"));
        h->press(Qt::Key_Right);
        h->press(Qt::Key_Space);  // 每月
        for (int i = 0; i < 3; ++i) h->press(Qt::Key_Tab);
        QCOMPARE(h->focused(), h->item("scheduleMonthDay1"));
        h->press(Qt::Key_Down);
        h->press(Qt::Key_Right);
        QCOMPARE(h->focused(), h->item("scheduleMonthDay9"));
        h->press(Qt::Key_Space);
        QVERIFY(checked(*h, "scheduleMonthDay9"));
        h->press(Qt::Key_Escape);
        expect_back_on_row(*h, 1);
        QVERIFY(schedule_of(state_of(*h).tasks[1], kYear) ==
                (Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0, 1}}));
    }

    // In the narrowest window the kinds take two lines of three; the arrow
    // keys move across and between the lines, and the order of Tab is kept.
    void kindsOnTwoLinesInANarrowWindow() {
        open_with({make_task("a")});
        h->window()->resize(360, 640);
        QTRY_COMPARE(h->window()->width(), 360);
        h->controller().edit(0);
        QTRY_COMPARE(h->focused(), row_editor(*h, 0));
        for (int i = 0; i < 5; ++i) h->press(Qt::Key_Tab);  // past ↑, ↓, delete and 确认
        QCOMPARE(h->focused(), schedule_button(*h, 0));
        h->press(Qt::Key_Space);
        QTRY_COMPARE(h->focused(), h->item("scheduleKind0"));
        settle(h->window());
        QCOMPARE(h->item("scheduleKind3")->x(), h->item("scheduleKind0")->x());

        h->press(Qt::Key_Down);
        QCOMPARE(h->focused(), h->item("scheduleKind3"));  // 每月, under 每天
        h->press(Qt::Key_Right);
        h->press(Qt::Key_Up);
        QCOMPARE(h->focused(), h->item("scheduleKind1"));  // 工作日
        h->press(Qt::Key_Up);  // nothing above
        QCOMPARE(h->focused(), h->item("scheduleKind1"));
        h->press(Qt::Key_Tab);
        QCOMPARE(h->focused(), h->item("scheduleKind2"));
        h->press(Qt::Key_Tab);
        QCOMPARE(h->focused(), h->item("scheduleKind3"));
    }

    // 每年 keeps its month and day in every year. 29 February can be chosen in
    // a common year; it then falls on the 28th, and a muted line says so.
    void aYearlyDateKeepsItsDay() {
        open_with({make_task("a")});
        open_editor(*h, 0);
        h->click(h->item("scheduleKind4"));
        ScheduleDraft& draft = *h->controller().scheduleDraft();
        draft.setMonth(3);
        draft.setDay(1);
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2027 年 3 月 1 日（周一）"));
        QVERIFY(!shown(h->item("scheduleLeapDayNote")));

        draft.setMonth(2);
        QCOMPARE(h->item("scheduleDay")->property("to").toInt(), 29);
        draft.setDay(29);
        QTRY_VERIFY(shown(h->item("scheduleLeapDayNote")));
        QCOMPARE(text_of(*h, "scheduleLeapDayNote"), QStringLiteral("平年在 2 月 28 日重复"));
        // Under the date it explains.
        QTRY_VERIFY(h->item("scheduleLeapDayNote")->mapToScene({0, 0}).y() >
                    h->item("scheduleDay")->mapToScene({0, 0}).y());
        QVERIFY(!shown(h->item("scheduleMonthEndNote")));
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2027 年 2 月 28 日（周日）"));
        h->click(h->item("scheduleOkButton"));
        expect_back_on_row(*h, 0);

        QTRY_VERIFY(storage->last_save_is([](const SavedState& s) { return s.tasks.at(0).yearly_date.has_value(); }));
        const Task saved = storage->last_save().tasks.at(0);
        QVERIFY(saved.yearly_date == (YearlyDate{2, 29}));
        QCOMPARE(saved.day_of_year, 59);  // 28 February 2026, for readers of the ordinal alone
        QTRY_COMPARE(schedule_button(*h, 0)->property("label").toString(), QStringLiteral("重复：每年 2 月 29 日"));
    }

    // 每年 by 农历: the choice of calendar, the lunar month and day by name,
    // the Gregorian date with the lunar one in the next-due line, and the
    // muted line for a 三十.
    void aLunarDateIsChosenByName() {
        open_with({make_task("给爸爸过生日")});
        open_editor(*h, 0);
        QVERIFY(!shown(h->item("scheduleCalendars")));
        h->click(h->item("scheduleKind4"));
        QVERIFY(shown(h->item("scheduleCalendars")));
        QVERIFY(checked(*h, "scheduleGregorian") && !checked(*h, "scheduleLunar"));
        QVERIFY(shown(h->item("scheduleDate")));
        QVERIFY(!shown(h->item("scheduleLunarDate")));

        h->click(h->item("scheduleLunar"));
        QTRY_VERIFY(shown(h->item("scheduleLunarDate")));
        QVERIFY(!shown(h->item("scheduleDate")));
        QVERIFY(!h->item("scheduleDate")->isEnabled());  // hidden pickers cannot keep the keyboard
        QVERIFY(checked(*h, "scheduleLunar"));
        QCOMPARE(h->item("scheduleLunar")->property("focusPolicy").toInt(), static_cast<int>(Qt::StrongFocus));
        // Today, 14 December 2026, is 冬月初六: offered as it is.
        QCOMPARE(h->item("scheduleLunarMonth")->property("shown").toString(), QStringLiteral("冬月"));
        QCOMPARE(h->item("scheduleLunarDay")->property("shown").toString(), QStringLiteral("初六"));

        // The month by keyboard, from 冬月 down to 八月; the day from the draft.
        h->click(h->item("scheduleLunarMonth"));
        for (int i = 0; i < 3; ++i) h->press(Qt::Key_Down);
        QCOMPARE(h->item("scheduleLunarMonth")->property("shown").toString(), QStringLiteral("八月"));
        h->controller().scheduleDraft()->setLunarDay(15);
        QCOMPARE(h->item("scheduleLunarDay")->property("shown").toString(), QStringLiteral("十五"));
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2027 年 9 月 15 日（周三，农历八月十五）"));
        QVERIFY(!shown(h->item("scheduleLunarShortMonthNote")));

        h->controller().scheduleDraft()->setLunarDay(30);
        QTRY_VERIFY(shown(h->item("scheduleLunarShortMonthNote")));
        QCOMPARE(text_of(*h, "scheduleLunarShortMonthNote"), QStringLiteral("当月只有 29 天时，在廿九重复"));
        // 八月 of 2027 has 29 days: its 三十 is the 廿九.
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2027 年 9 月 29 日（周三，农历八月廿九）"));
        h->controller().scheduleDraft()->setLunarDay(15);
        h->click(h->item("scheduleOkButton"));
        expect_back_on_row(*h, 0);

        QTRY_VERIFY(storage->last_save_is([](const SavedState& s) { return s.tasks.at(0).lunar_date.has_value(); }));
        const Task saved = storage->last_save().tasks.at(0);
        QVERIFY(saved.lunar_date == (LunarDate{8, 15}));
        QVERIFY(!saved.yearly_date);
        QCOMPARE(saved.day_of_year, 268);  // 25 September 2026, this year's 中秋, for readers of the ordinal alone
        QTRY_COMPARE(schedule_button(*h, 0)->property("label").toString(), QStringLiteral("重复：每年农历八月十五"));
    }

    // Each number picker is one Tab stop, ringed, in both calendars, and
    // the arrow keys step the one that has the focus.
    void eachPickerIsOneTabStop() {
        open_with({make_task("a")});
        open_editor(*h, 0);
        ScheduleDraft& draft = *h->controller().scheduleDraft();
        draft.choose(qml::ScheduleKind::Yearly);
        draft.setMonth(3);
        draft.setDay(10);
        draft.setLunarMonth(8);
        draft.setLunarDay(15);
        const auto focused = [this] {
            QQuickItem* at = h->focused();
            return at == nullptr ? QStringLiteral("(nothing)")
                                 : at->objectName() + QLatin1Char(':') + at->metaObject()->className();
        };
        for (const bool lunar : {false, true}) {
            draft.setLunar(lunar);
            const QStringList pickers = lunar ? QStringList{"scheduleLunarMonth", "scheduleLunarDay"}
                                              : QStringList{"scheduleMonth", "scheduleDay"};
            const std::function<int()> values[] = {
                [&] { return lunar ? draft.lunarMonth() : draft.month(); },
                [&] { return lunar ? draft.lunarDay() : draft.day(); },
            };
            h->item("scheduleLunar")->forceActiveFocus(Qt::TabFocusReason);
            for (qsizetype i = 0; i < pickers.size(); ++i) {
                h->press(Qt::Key_Tab);
                QVERIFY2(h->focused() == h->item(pickers[i]), qPrintable(focused()));
                QVERIFY(h->focused()->property("visualFocus").toBool());
                const int before = values[i]();
                h->press(Qt::Key_Up);
                QCOMPARE(values[i](), before + 1);
                h->press(Qt::Key_Down);
                QCOMPARE(values[i](), before);
            }
            h->press(Qt::Key_Tab);
            QVERIFY2(h->focused() == h->item("scheduleOkButton"), qPrintable(focused()));
            h->press(Qt::Key_Backtab);
            QVERIFY2(h->focused() == h->item(pickers[1]), qPrintable(focused()));
            h->press(Qt::Key_Backtab);
            QVERIFY2(h->focused() == h->item(pickers[0]), qPrintable(focused()));
            QVERIFY(h->focused()->property("visualFocus").toBool());
        }
    }

    // 工作日 by the official arrangement: the check, its summary, and what
    // editor and row say once a year comes whose notice is not known.
    void officialWorkdaysFollowTheArrangement() {
        open_with({make_task("打卡上班")});
        open_editor(*h, 0);
        QVERIFY(!shown(h->item("scheduleOfficial")));
        h->click(h->item("scheduleKind1"));
        QVERIFY(shown(h->item("scheduleOfficial")));
        QVERIFY(!checked(*h, "scheduleOfficial"));
        QCOMPARE(h->item("scheduleOfficial")->property("label").toString(), QStringLiteral("按法定节假日调休"));
        QCOMPARE(h->item("scheduleOfficial")->property("focusPolicy").toInt(), static_cast<int>(Qt::StrongFocus));

        // Tab reaches the check after the remaining kinds; Space checks it.
        QCOMPARE(h->focused(), h->item("scheduleKind1"));
        for (int k = 2; k < 6; ++k) {
            h->press(Qt::Key_Tab);
            QTRY_COMPARE(h->focused(), h->item(QStringLiteral("scheduleKind%1").arg(k)));
        }
        h->press(Qt::Key_Tab);
        QTRY_COMPARE(h->focused(), h->item("scheduleOfficial"));
        h->press(Qt::Key_Space);
        QTRY_VERIFY(checked(*h, "scheduleOfficial"));
        QVERIFY(h->controller().scheduleDraft()->official());
        // Enter flips it once, as Space does.
        h->press(Qt::Key_Return);
        QVERIFY(!h->controller().scheduleDraft()->official());
        h->press(Qt::Key_Enter);
        QVERIFY(h->controller().scheduleDraft()->official());
        QVERIFY(!shown(h->item("scheduleOfficialNote")));  // 2026 is known
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2026 年 12 月 15 日（周二）"));
        h->click(h->item("scheduleOkButton"));
        expect_back_on_row(*h, 0);

        QTRY_VERIFY(storage->last_save_is(
            [](const SavedState& s) { return s.tasks.at(0).workday_calendar == WorkdayCalendar::Cn; }));
        QTRY_COMPARE(schedule_button(*h, 0)->property("label").toString(), QStringLiteral("重复：法定工作日"));

        // New Year's Day 2027: no notice for 2027 is bundled.
        storage->set_now(fixed_now() + std::chrono::hours{24 * 18});
        h->controller().checkClock();
        QTRY_COMPARE(schedule_button(*h, 0)->property("label").toString(),
                     QStringLiteral("重复：法定工作日 · 2027 年安排未收录，暂按周一至周五"));
        h->click(schedule_button(*h, 0));
        QTRY_VERIFY(shown(h->item("scheduleDialog")));
        QVERIFY(checked(*h, "scheduleOfficial"));
        QTRY_VERIFY(shown(h->item("scheduleOfficialNote")));
        QCOMPARE(text_of(*h, "scheduleOfficialNote"), QStringLiteral("2027 年安排未收录，暂按周一至周五"));

        // Unchecked, it is plain 工作日 again.
        h->click(h->item("scheduleOfficial"));
        QTRY_VERIFY(!checked(*h, "scheduleOfficial"));
        QVERIFY(!shown(h->item("scheduleOfficialNote")));
        h->click(h->item("scheduleOkButton"));
        expect_back_on_row(*h, 0);
        QVERIFY(!state_of(*h).tasks.at(0).workday_calendar);
        QTRY_COMPARE(schedule_button(*h, 0)->property("label").toString(), QStringLiteral("重复：工作日"));
    }

    // Days of the week run from Monday, as in China, whatever the locale says.
    void weekdaysStartOnMonday() {
        open_with({make_task("a")});
        open_editor(*h, 0);
        h->click(h->item("scheduleKind2"));
        QStringList labels;
        for (int w = 0; w < 7; ++w) labels << h->item(QStringLiteral("scheduleWeekday%1").arg(w))->property("label").toString();
        QCOMPARE(labels, (QStringList{"一", "二", "三", "四", "五", "六", "日"}));
        const auto x = [&](int w) { return h->item(QStringLiteral("scheduleWeekday%1").arg(w))->mapToScene({0, 0}).x(); };
        for (int w = 1; w < 7; ++w) QVERIFY(x(w - 1) < x(w));
    }

    // The day turns while the editor is open: what it promises moves with it,
    // and the choice stays.
    void theNextDueLineFollowsANewDay() {
        open_with({with_schedule("a", {.kind = ScheduleKind::Weekly, .weekdays = {1}})});
        open_editor(*h, 0);
        h->click(h->item("scheduleWeekday3"));
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2026 年 12 月 15 日（周二）"));
        storage->set_now(fixed_now() + std::chrono::hours{24});
        h->controller().checkClock();
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2026 年 12 月 17 日（周四）"));
        QVERIFY(checked(*h, "scheduleWeekday1") && checked(*h, "scheduleWeekday3"));
    }

    // Under 下次重复, where the task has a reminder, when it next fires with
    // the choice as it stands: today while its time is to come and the task
    // open, else its next day; the clock moving past the time moves it on.
    void theNextReminderLine() {
        const auto reminded = [](Task t, int hour) {
            t.reminder = true;
            t.remind_time = {static_cast<std::uint8_t>(hour), 0, 0, 0};
            return t;
        };
        const Schedule tue_thu{.kind = ScheduleKind::Weekly, .weekdays = {1, 3}};
        struct Case {
            const char* name;
            Task task;
            QString line;  // empty: not shown
        };
        const Case cases[] = {
            {"later today", reminded(make_task("吃药"), 21), QStringLiteral("下次提醒：2026 年 12 月 14 日（周一）21:00")},
            {"past today", reminded(make_task("吃药"), 9), QStringLiteral("下次提醒：2026 年 12 月 15 日（周二）09:00")},
            {"ticked today", reminded(make_task("吃药", true), 21), QStringLiteral("下次提醒：2026 年 12 月 15 日（周二）21:00")},
            {"not due today", reminded(with_schedule("交周报", tue_thu), 21),
             QStringLiteral("下次提醒：2026 年 12 月 15 日（周二）21:00")},
            {"no reminder", make_task("吃药"), QString()},
            {"a time without the switch", [] {
                 Task t = make_task("吃药");
                 t.remind_time = {21, 0, 0, 0};
                 return t;
             }(), QString()},
        };
        for (const Case& c : cases) {
            open_with({c.task});
            open_editor(*h, 0);
            QQuickItem* line = h->item("scheduleNextReminder");
            QVERIFY2(line != nullptr, c.name);
            QCOMPARE(shown(line) ? line->property("text").toString() : QString(), c.line);
        }

        // The choice and the clock move it.
        open_with({reminded(with_schedule("交周报", tue_thu), 21)});
        open_editor(*h, 0);
        h->click(h->item("scheduleWeekday1"));  // Tuesday off
        QTRY_COMPARE(text_of(*h, "scheduleNextReminder"), QStringLiteral("下次提醒：2026 年 12 月 17 日（周四）21:00"));
        h->click(h->item("scheduleWeekday0"));  // Monday, today, on
        QTRY_COMPARE(text_of(*h, "scheduleNextReminder"), QStringLiteral("下次提醒：2026 年 12 月 14 日（周一）21:00"));
        storage->set_now(fixed_now() + std::chrono::hours{9} + std::chrono::minutes{1});  // 21:01
        h->controller().checkClock();
        QTRY_COMPARE(text_of(*h, "scheduleNextReminder"), QStringLiteral("下次提醒：2026 年 12 月 17 日（周四）21:00"));
        // A week without a day has no such date.
        h->click(h->item("scheduleWeekday0"));
        h->click(h->item("scheduleWeekday3"));
        QTRY_VERIFY(!shown(h->item("scheduleNextReminder")));
    }

    // A task whose fields no kind writes shows its own summary and is kept
    // exactly as loaded until a kind is picked.
    void customTaskIsKeptUntilAKindIsPicked() {
        Task custom = make_task("体检");
        custom.days_of_week = {0};
        custom.days_of_month = {15};
        custom.exec_day = 100;
        open_with({custom});
        const Task before = state_of(*h).tasks[0];
        QCOMPARE(h->item("taskSchedule")->property("text").toString(),
                 QStringLiteral("每周一 · 每月 15 日 · 每年 4 月 10 日"));

        open_editor(*h, 0);
        QCOMPARE(checked_kinds(*h), QStringList{});
        QVERIFY(shown(h->item("scheduleCustom")));
        QCOMPARE(text_of(*h, "scheduleCustom"), QStringLiteral("自定义：每周一 · 每月 15 日 · 每年 4 月 10 日"));
        QCOMPARE(text_of(*h, "scheduleNextDue"), QStringLiteral("下次重复：2026 年 12 月 15 日（周二）"));
        h->click(h->item("scheduleOkButton"));
        expect_back_on_row(*h, 0);
        QVERIFY(state_of(*h).tasks[0] == before);

        h->click(schedule_button(*h, 0));
        QTRY_VERIFY(shown(h->item("scheduleDialog")));
        h->click(h->item("scheduleKind0"));
        QVERIFY(!shown(h->item("scheduleCustom")));
        h->click(h->item("scheduleOkButton"));
        expect_back_on_row(*h, 0);
        QVERIFY(schedule_of(state_of(*h).tasks[0], kYear) == Schedule{.kind = ScheduleKind::Daily});
        QCOMPARE(state_of(*h).tasks[0].exec_day, 0);
    }

    // Daily rows look as they always did; a confirmed choice reaches the view
    // as one change of one row.
    void rowsShowSummariesAndAChoiceChangesOneRow() {
        open_with({make_task("daily"), with_schedule("weekly", {.kind = ScheduleKind::Weekly, .weekdays = {5, 6}}),
                   make_task("other")});
        QList<QQuickItem*> lines = h->items("taskSchedule");
        QStringList visible_lines;
        for (auto* line : lines) {
            if (shown(line)) visible_lines << line->property("text").toString();
        }
        QCOMPARE(visible_lines, QStringList{"每周六、日"});
        // A daily row is as high as its label, as before.
        QQuickItem* label = h->item("taskLabel");
        QCOMPARE(label->parentItem()->height(), label->height());

        QAbstractItemModelTester tester(h->controller().tasks(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(h->controller().tasks(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(h->controller().tasks(), &QAbstractItemModel::modelReset);
        h->controller().openScheduleEditor(2);
        h->controller().scheduleDraft()->choose(qml::ScheduleKind::Weekdays);
        h->controller().confirmSchedule();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(changed[0][2].value<QList<int>>(),
                 (QList<int>{TaskListModel::ScheduleRole, TaskListModel::ScheduleButtonRole,
                             TaskListModel::CheckDescriptionRole}));
        QTRY_COMPARE(h->labels(), (QStringList{"1.daily", "2.weekly", "3.other"}));
        visible_lines.clear();
        for (auto* line : h->items("taskSchedule")) {
            if (shown(line)) visible_lines << line->property("text").toString();
        }
        QCOMPARE(visible_lines, (QStringList{"每周六、日", "工作日"}));
    }
};

QTEST_MAIN(ScheduleEditorTest)
#include "schedule_editor_test.moc"
