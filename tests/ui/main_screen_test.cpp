// The main screen, driven through the real QML: input, count, filters, rows,
// title and palette.

#include <QAccessible>
#include <QSignalSpy>

#include <QFontDatabase>
#include <QFontMetrics>

#include "core/version.hpp"
#include "persistence/format.hpp"
#include "texts/view_texts.hpp"
#include "ui/window_setup.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

class MainScreenTest : public QObject {
    Q_OBJECT

private slots:
    void typingAndEnterAddsARowAndRefocusesTheInput() {
        auto storage = std::make_shared<Storage>();
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));

        h.type(QStringLiteral("交水电费"));
        QCOMPARE(h.controller().inputValue(), QStringLiteral("交水电费"));
        h.press(Qt::Key_Return);

        QTRY_COMPARE(h.labels(), QStringList{QStringLiteral("1.交水电费")});
        // Once the row is there, the field must already be empty and still focused, so that a
        // second task can be typed without the mouse.
        QCOMPARE(h.item("newTaskInput")->property("text").toString(), QString());
        QCOMPARE(h.focused(), h.item("newTaskInput"));
        QCOMPARE(h.item("countText")->property("text").toString(), QStringLiteral("有1项待办任务"));

        // Enter on an empty input adds nothing.
        h.press(Qt::Key_Return);
        QCOMPARE(h.controller().tasks()->rowCount(), 1);
    }

    void countTextHasThreeForms() {
        struct Case {
            std::vector<Task> tasks;
            QString text;
        };
        // With no tasks the text is a single space, not an empty string. Otherwise only open tasks
        // count: of a, b (done) and c, two are open, which gives 有2项待办任务.
        const Case cases[] = {
            {{}, QStringLiteral(" ")},
            {{make_task("a", true), make_task("b", true)}, QStringLiteral("已完成所有任务！")},
            {{make_task("a"), make_task("b", true), make_task("c")}, QStringLiteral("有2项待办任务")},
        };
        for (const auto& c : cases) {
            auto h = started_with(c.tasks);
            // QVERIFY leaves the slot on failure, so a harness that did not start is never
            // dereferenced below.
            QVERIFY(h);
            QCOMPARE(h->item("countText")->property("text").toString(), c.text);
        }
    }

    void eachFilterShowsItsEmptyMessage() {
        struct Case {
            std::vector<Task> tasks;
            qml::Filter::Value filter;
            QString message;
        };
        // The message depends on the filter, not on why the list is empty: 待办 says the same with
        // no tasks at all as with one finished task.
        const Case cases[] = {
            {{}, qml::Filter::All, QStringLiteral("您还没有创建任务...")},
            {{}, qml::Filter::Active, QStringLiteral("您所有任务都完成了!🎉")},
            {{make_task("done", true)}, qml::Filter::Active, QStringLiteral("您所有任务都完成了!🎉")},
            {{make_task("open")}, qml::Filter::Completed, QStringLiteral("您还没有完成一项任务...")},
        };
        for (const auto& c : cases) {
            auto h = started_with(c.tasks);
            QVERIFY(h);
            // The buttons are named after the numeric value of the filter, so renumbering the enum
            // or renaming the buttons in QML breaks this lookup.
            h->click(h->item(QStringLiteral("filter%1").arg(static_cast<int>(c.filter))));
            QTRY_COMPARE(h->controller().filter(), c.filter);
            QTRY_VERIFY(shown(h->item("emptyMessage")));
            QCOMPARE(h->item("emptyMessage")->property("text").toString(), c.message);
            QVERIFY(h->labels().isEmpty());
        }
    }

    void filterButtonsShowTheCurrentFilterAsPrimary() {
        auto storage = std::make_shared<Storage>();
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        const QStringList names{"所有任务", "待办", "已完成"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(h.item(QStringLiteral("filter%1").arg(i))->property("label").toString(), names[i]);
        }
        // Only the current filter is drawn filled.
        const auto filled = [&](const char* name) {
            // A button without a background item counts as not filled, so the two negative checks
            // below hold for it as well.
            auto* background = h.item(name)->property("background").value<QQuickItem*>();
            return background != nullptr && background->isVisible();
        };
        h.click(h.item("filter2"));
        // Only the first check polls; once filter2 is filled, the other two must already have lost
        // their fill.
        QTRY_VERIFY(filled("filter2"));
        QVERIFY(!filled("filter0"));
        QVERIFY(!filled("filter1"));
    }

    void rowsCarryTheirIndexInTheWholeList() {
        auto storage = std::make_shared<Storage>();
        std::vector<Task> tasks;
        for (int i = 0; i < 6; ++i) tasks.push_back(make_task("t" + std::to_string(i), i == 1 || i == 4));
        // A task without a description still takes up a number and shows as a bare "3.".
        tasks[2].description.clear();
        storage->loaded = state_with(tasks);
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QTRY_COMPARE(h.labels(), (QStringList{"1.t0", "🎉2.t1", "3.", "4.t3", "🎉5.t4", "6.t5"}));

        h.click(h.item("filter2"));
        QTRY_COMPARE(h.labels(), (QStringList{"🎉2.t1", "🎉5.t4"}));

        // The second row shown is task 4: its messages carry 4.
        QList<QQuickItem*> edits = h.items("editButton");
        // The order in which items() finds the buttons need not be the order on screen, so they
        // are sorted by their height in the scene; at(1) is then the second row drawn.
        std::sort(edits.begin(), edits.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        h.click(edits.at(1));
        // A message carrying the position in the filtered list would open task 1 here. The
        // editor's taskIndex must be 4, the place of t4 among all six tasks.
        QTRY_VERIFY(h.focused() != nullptr && h.focused()->objectName() == "taskEditor" && h.focused()->property("taskIndex").toInt() == 4);
        // Editing starts with the whole description selected, so typing replaces it.
        QCOMPARE(h.focused()->property("selectedText").toString(), QStringLiteral("t4"));
    }

    // A hand-edited or merged file can repeat an id; rows are keyed by id, and
    // switching filters once brought the program down. The later task gets a
    // fresh id at the start, and the list saved with it.
    void repeatedIdsInTheFileSurviveFilterSwitches() {
        // Three tasks share one id and differ in description, with only b completed, so each
        // filter has a known set of rows. The stored filter is All, which is where the switching
        // below begins.
        constexpr std::string_view fixture = R"({"selected_theme": "Light",
          "timestamp": "+002026-12-14T09:00:00.000000000+08:00", "input_value": "", "filter": "All", "tasks": [
          {"id": "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "description": "a", "completed": false, "is_repeat": true,
           "repeat_type": "week", "remind_time": "00:00:00.0", "limited_time": "00:00:00.0", "exec_day": 0,
           "days_of_week": [0, 1, 2, 3, 4, 5, 6], "days_of_month": [], "day_of_year": 0},
          {"id": "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "description": "b", "completed": true, "is_repeat": true,
           "repeat_type": "week", "remind_time": "00:00:00.0", "limited_time": "00:00:00.0", "exec_day": 0,
           "days_of_week": [0, 1, 2, 3, 4, 5, 6], "days_of_month": [], "day_of_year": 0},
          {"id": "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "description": "c", "completed": false, "is_repeat": true,
           "repeat_type": "week", "remind_time": "00:00:00.0", "limited_time": "00:00:00.0", "exec_day": 0,
           "days_of_week": [0, 1, 2, 3, 4, 5, 6], "days_of_month": [], "day_of_year": 0}]})";
        auto storage = std::make_shared<Storage>();
        const auto loaded = read_saved_state(fixture);
        QVERIFY(loaded);
        storage->loaded = *loaded;
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QTRY_COMPARE(h.labels(), (QStringList{"1.a", "🎉2.b", "3.c"}));
        // The repeated ids are reported once for the whole load, not once per task that repeats
        // one.
        QCOMPARE(storage->report_count(), std::size_t{1});

        // From All the steps go to 待办, 已完成, 所有任务, 已完成 and 待办: five different switches, in which
        // rows of the once repeated id leave and come back in varying company.
        const struct {
            const char* button;
            QStringList labels;
        } steps[] = {
            {"filter1", {"1.a", "3.c"}}, {"filter2", {"🎉2.b"}}, {"filter0", {"1.a", "🎉2.b", "3.c"}},
            {"filter2", {"🎉2.b"}},      {"filter1", {"1.a", "3.c"}},
        };
        for (const auto& step : steps) {
            h.click(h.item(step.button));
            QTRY_COMPARE(h.labels(), step.labels);
        }
        QTRY_VERIFY(storage->save_count() > 0);
        const SavedState saved = storage->last_save();
        QCOMPARE(saved.tasks[0].id, loaded->tasks[0].id);  // the first keeps its own
        // All three pairs are compared: two fresh ids that differ from the first could still equal
        // each other.
        QVERIFY(saved.tasks[1].id != saved.tasks[0].id && saved.tasks[2].id != saved.tasks[0].id &&
                saved.tasks[1].id != saved.tasks[2].id);
    }

    void aLongListScrollsInsideTheWindow() {
        auto storage = std::make_shared<Storage>();
        std::vector<Task> tasks;
        for (int i = 0; i < 40; ++i) tasks.push_back(make_task("任务 " + std::to_string(i)));
        storage->loaded = state_with(tasks);
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QQuickItem* list = h.item("taskList");
        // Content higher than the item is what makes the list scroll; it is polled because the
        // rows are laid out after the start.
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height());
        const qreal bottom = list->mapToScene({0, list->height()}).y();
        // The list has to end at least 30 pixels above the lower edge of the window; the extra 0.5
        // allows for fractional layout positions.
        QVERIFY(bottom <= h.window()->height() - 30 + 0.5);
        // A list squeezed to no height would pass both checks above, hence a minimum.
        QVERIFY(list->height() > 200);  // it does take the height left
    }

    // 500 × 800 where the window and its frame fit the screen less the
    // taskbar; else as high as fits, the title bar on the screen; centred.
    void windowFitsTheScreen() {
        // QMargins takes left, top, right, bottom: the frame adds 16 to the width and 39 to the
        // height.
        const QMargins windows_frame(8, 31, 8, 8);
        struct Case {
            const char* what;
            QRect available;
            QMargins frame;
            QRect expected;
        };
        // The expected rectangle is the window without its frame. On 1920×1040 the framed window
        // is 516×839, so x = (1920 − 516) / 2 + 8 = 710 and y = (1040 − 839) / 2, rounded down to
        // 100, + 31 = 131. On 1366×728 the height is cut to 728 − 39 = 689 and y is 31, just below
        // the title bar. On a screen 400 wide the width shrinks too, to 400 − 16 = 384.
        const Case cases[] = {
            {"1920×1080 at 100 %", {0, 0, 1920, 1040}, windows_frame, {710, 131, 500, 800}},
            {"1366×768 at 100 %", {0, 0, 1366, 728}, windows_frame, {433, 31, 500, 689}},
            {"1366×768 at 125 %", {0, 0, 1093, 582}, windows_frame, {296, 31, 500, 543}},
            {"1366×768 at 200 %", {0, 0, 683, 364}, windows_frame, {91, 31, 500, 325}},
            {"taskbar on top, no frame", {0, 40, 1366, 728}, {}, {433, 40, 500, 728}},
            {"second screen left of the first", {-1280, 0, 1280, 1024}, windows_frame, {-890, 123, 500, 800}},
            {"narrower than the window", {0, 0, 400, 900}, windows_frame, {8, 61, 384, 800}},
        };
        for (const Case& c : cases) {
            const QRect got = initial_window_geometry(c.available, c.frame);
            QVERIFY2(got == c.expected, qPrintable(QStringLiteral("%1: %2,%3 %4×%5").arg(QString::fromUtf8(c.what))
                                                        .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
            // Adding the frame back must stay within the available area; contains() accepts shared
            // edges, which the cases with a reduced height rely on.
            QVERIFY(c.available.contains(got.marginsAdded(c.frame)));
        }

        // The window as opened lies on its screen.
        auto h = started_with({});
        QVERIFY(h);
        QVERIFY(h->window()->screen()->availableGeometry().contains(h->window()->geometry()));
        QCOMPARE(h->window()->width(), 500);
    }

    void embeddedIconAndFont() {
        const QImage icon = decode_window_icon(embedded_window_icon());
        QCOMPARE(icon.size(), QSize(200, 200));
        QCOMPARE(icon.format(), QImage::Format_RGBA8888);
        // The array is a copy, so cutting it to a third leaves the embedded icon as it was.
        // Damaged data must give a null image, not a partly decoded one.
        QByteArray damaged = embedded_window_icon();
        damaged.truncate(damaged.size() / 3);
        QVERIFY(decode_window_icon(damaged).isNull());
        QVERIFY(decode_window_icon("not a picture").isNull());

        // The family exists only because main() calls prepare_application() before the tests. It
        // is checked first because QFont quietly falls back to another font when a name is not
        // found.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("nabri-icons")));
        const QFont icons(QStringLiteral("nabri-icons"));
        // Each code point must have a glyph in this very font; a failure prints the missing one in
        // hexadecimal.
        for (const char32_t code : {0x2B, 0x2191, 0x2193, 0x2699, 0x270E, 0xF164, 0xF1F8}) {
            QVERIFY2(QFontMetrics(icons).inFontUcs4(code), qPrintable(QString::number(code, 16)));
        }
    }

    void tenthTaskIsNumberedTen() {
        Task t = make_task("abc");
        // The label takes the zero-based index and shows it plus one, so 9 gives "10.". The
        // completed mark goes before the number, and an empty description leaves the dot at the
        // end.
        QCOMPARE(view::task_label(9, t), std::string("10.abc"));
        t.completed = true;
        QCOMPARE(view::task_label(0, t), std::string("🎉1.abc"));
        t.description.clear();
        QCOMPARE(view::task_label(2, t), std::string("🎉3."));
    }

    // While saves fail, one danger-coloured line under the input row says so
    // (no dialog); the title keeps its marker until a retry gets through.
    void aFailingSaveShowsALineUnderTheInputUntilARetrySucceeds() {
        auto storage = std::make_shared<Storage>();
        // The test counts on this result staying in force until it is reset further down, so that
        // the retries fail like the first save.
        storage->next_result = SaveError{SaveError::File, "磁盘已满"};
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QQuickItem* line = h.item("saveProblem");
        QVERIFY(line != nullptr);
        QVERIFY(!shown(line));

        QStringList titles;
        // Collects the title at every change, so that a marker which flickers between retries
        // would show up as extra entries.
        QObject::connect(&h.controller(), &Controller::titleChanged, [&] { titles << h.controller().title(); });
        h.type(QStringLiteral("买菜"));
        QTRY_VERIFY(shown(line));
        QCOMPARE(line->property("text").toString(), QStringLiteral("保存失败，正在重试…：磁盘已满"));
        // The danger colour, darkened just enough to read at 4.5:1 as drawn.
        QCOMPARE(line->property("color").value<QColor>(), QColor("#bb3f3c"));
        QVERIFY(h.window()->title().contains('*'));
        QVERIFY(h.focused() == h.item("newTaskInput"));  // typing goes on
        const QQuickItem* input = h.item("newTaskInput");
        const QQuickItem* count = h.item("countText");
        // True when the line has a height, starts at or below the lower edge of the input and ends
        // at or above the count. Scene coordinates are used because the items need not share a
        // parent.
        const auto between_input_and_count = [&] {
            const qreal line_top = line->mapToScene({0, 0}).y();
            return line->height() > 0 && line_top >= input->mapToScene({0, input->height()}).y() &&
                   line_top + line->height() <= count->mapToScene({0, 0}).y();
        };
        QTRY_VERIFY(between_input_and_count());  // once the column has laid itself out again
        // The marker stays through the retries, also while one is being written.
        QTRY_VERIFY_WITH_TIMEOUT(storage->save_count() >= 3, 5000);
        // Exactly one entry: the marker came with the first change and no retry took it away or
        // set it again.
        QCOMPARE(titles, QStringList{QStringLiteral("Nabri待办清单* - nabri v") + QLatin1String(kVersion)});

        {
            std::lock_guard lock(storage->mutex);
            storage->next_result.reset();
        }
        // The retry comes on its own, a second after the failure.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(line), 5000);
        QVERIFY(!h.window()->title().contains('*'));
        // Nothing was typed after the failure, so the retry itself carried the text.
        QCOMPARE(storage->last_save().input_value, std::string("买菜"));
    }

    // A delete says what went, with a button that brings it back by mouse or
    // keyboard, exactly as it was; the file gets it back too. The notice goes
    // when its time is up.
    void undoBringsADeletedTaskBack() {
        auto storage = std::make_shared<Storage>();
        // Timers are then collected in storage->timers, which lets the test fire the end of the
        // notice itself instead of waiting for it.
        storage->test_timers = true;
        // Completed and repeating on the 15th of each month, so that an undo which lost a field
        // would fail the comparison of whole tasks below.
        Task milk = make_task("买牛奶", true);
        milk.repeat_type = RepeatType::Month;
        milk.days_of_month = ByteSet{15};
        const std::vector<Task> tasks{make_task("交水电费"), milk, make_task(std::string(60, 'x') + "跑步")};
        storage->loaded = state_with(tasks);
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QQuickItem* notice = h.item("undoNotice");
        QVERIFY(notice != nullptr);
        QVERIFY(!shown(notice));
        // Puts the row into editing, which brings up its delete button, and clicks the first one
        // shown. That is the right button only while no other row is being edited. A failed check
        // in here leaves the lambda, not the slot.
        const auto delete_row = [&h](int row) {
            h.controller().edit(row);
            QQuickItem* button = nullptr;
            QTRY_VERIFY((button = [&] {
                for (QQuickItem* b : h.items("deleteButton")) {
                    if (shown(b)) return b;
                }
                return static_cast<QQuickItem*>(nullptr);
            }()) != nullptr);
            // The notice coming or going moves the rows: click where the button settled.
            QPointF last{-1, -1};
            QTRY_VERIFY([&] {
                const QPointF now = button->mapToScene({0, 0});
                // std::exchange stores the new position and returns the previous one, so this
                // succeeds once two polls in a row agree. The start value of (−1, −1) keeps the
                // first poll from passing.
                return std::exchange(last, now) == now;
            }());
            h.click(button);
        };

        delete_row(1);
        QTRY_VERIFY(shown(notice));
        // The rows behind the deleted one move up and are renumbered: the third task is now 2.
        QCOMPARE(h.labels(), (QStringList{QStringLiteral("1.交水电费"), QStringLiteral("2.") + QString(60, 'x') + "跑步"}));
        QCOMPARE(h.item("undoDescription")->property("text").toString(), QStringLiteral("买牛奶"));
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(notice);
        QVERIFY(announced != nullptr);
        QCOMPARE(announced->text(QAccessible::Name), QStringLiteral("已删除「买牛奶」"));
        h.click(h.item("undoButton"));
        QTRY_VERIFY(!shown(notice));
        // value(1) gives an empty string while the row is still missing, where at(1) would be out
        // of range during the polling.
        QTRY_COMPARE(h.labels().value(1), QStringLiteral("🎉2.买牛奶"));
        QTRY_VERIFY(storage->save_count() > 0 && storage->last_save().tasks == tasks);

        // The keyboard: Tab reaches the button after the filters, Space presses it.
        delete_row(2);
        // Two deletes in a row are undone latest first: the notice names 交水电费, and the long task
        // comes up after that one is back. Undoing in reverse also puts both at their old places.
        delete_row(0);
        QTRY_VERIFY(shown(notice));
        QVERIFY(!h.item("undoDescription")->property("truncated").toBool());
        QCOMPARE(h.item("undoDescription")->property("text").toString(), QStringLiteral("交水电费"));
        h.controller().focusNewTask();
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        for (int i = 0; i < 6; ++i) h.press(Qt::Key_Tab);  // the two buttons, the filters, then the notice
        QTRY_COMPARE(h.focused(), h.item("undoButton"));
        h.press(Qt::Key_Space);
        QTRY_COMPARE(h.labels().size(), 2);
        QVERIFY(shown(notice));  // one more to undo: the keyboard stays on the button
        // A long description is shortened to fit, the brackets kept.
        QCOMPARE(h.item("undoDescription")->property("text").toString(), QString(60, 'x') + "跑步");
        QVERIFY(h.item("undoDescription")->property("truncated").toBool());
        QVERIFY(notice->width() <= h.item("newTaskInput")->parentItem()->width());
        QCOMPARE(h.focused(), h.item("undoButton"));
        h.press(Qt::Key_Return);
        QTRY_VERIFY(!shown(notice));
        // The last undo hides the button that had the keyboard, so the focus has to go somewhere
        // useful: the input.
        QCOMPARE(h.focused(), h.item("newTaskInput"));
        QTRY_VERIFY(storage->last_save().tasks == tasks);

        // Ten seconds after the last delete, the notice goes; the keyboard leaves with it.
        delete_row(0);
        QTRY_VERIFY(shown(notice));
        h.controller().focusNewTask();
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        for (int i = 0; i < 6; ++i) h.press(Qt::Key_Tab);  // the two buttons, the filters, then the notice
        QTRY_COMPARE(h.focused(), h.item("undoButton"));
        std::function<void()> end;
        {
            std::lock_guard lock(storage->mutex);
            QVERIFY(!storage->timers.empty());
            // The newest timer belongs to the delete just made; deletes earlier in the slot may
            // have left theirs in the list.
            QCOMPARE(storage->timers.back().first, std::chrono::milliseconds{kUndoTime});
            end = storage->timers.back().second;
        }
        // Called after the lock is released: the callback may reach the storage again, and this
        // thread must not hold the mutex then.
        end();
        QTRY_VERIFY(!shown(notice));
        QCOMPARE(h.focused(), h.item("newTaskInput"));
        // When the time is up only the offer to undo goes; the task stays deleted.
        QCOMPARE(h.labels().size(), 2);
    }

    // Reminders that fired show under the input as one list, in the order
    // they fired: 完成 ticks the task in the file, 稍后提醒 brings it back ten
    // minutes on, 关闭 lets it go for the day. The keyboard alone answers
    // them, and goes on to the next notice, else to the input.
    void reminderNoticesAreAnsweredFromTheKeyboard() {
        const auto reminded = [](const char* description, int hour, int minute) {
            Task t = make_task(description);
            t.reminder = true;
            t.remind_time = {static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0, 0};
            return t;
        };
        OnDisk app({reminded("吃药", 12, 30), reminded("交周报", 12, 30), reminded("跑步", 13, 0), make_task("读书")});
        QVERIFY(app.start());
        Harness& h = app.h();
        QTRY_COMPARE(h.labels().size(), 4);
        const auto notices = [&h] { return h.texts(QStringLiteral("reminderNoticeText")); };
        const auto task = [&h](int i) { return std::get<Ready>(h.controller().application()).state.tasks[i]; };
        QVERIFY(!shown(h.item("reminderNotices")));

        app.later(std::chrono::minutes{31});  // 12:31
        QTRY_COMPARE(notices(), (QStringList{"提醒：吃药（12:30）", "提醒：交周报（12:30）"}));
        QCOMPARE(h.controller().reminderNotices().size(), 2);

        // 完成, from the input by Tab: the first notice's first button.
        h.controller().focusNewTask();
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        for (int i = 0; i < 10 && h.focused()->objectName() != QStringLiteral("reminderDoneButton"); ++i) {
            h.press(Qt::Key_Tab);
        }
        QCOMPARE(h.focused()->objectName(), QStringLiteral("reminderDoneButton"));
        h.press(Qt::Key_Space);
        QTRY_COMPARE(notices(), QStringList{"提醒：交周报（12:30）"});
        QTRY_VERIFY(app.holds([](const SavedState& s) { return s.tasks[0].completed && !s.tasks[1].completed; }));
        QTRY_COMPARE(h.focused()->objectName(), QStringLiteral("reminderDoneButton"));  // the next notice's

        // 稍后提醒: gone, and back ten minutes after.
        h.press(Qt::Key_Tab);
        QCOMPARE(h.focused()->objectName(), QStringLiteral("reminderSnoozeButton"));
        h.press(Qt::Key_Return);
        QTRY_VERIFY(!shown(h.item("reminderNotices")));
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        app.later(std::chrono::minutes{40});
        QCOMPARE(notices(), QStringList{});
        app.later(std::chrono::minutes{41});
        QTRY_COMPARE(notices(), QStringList{"提醒：交周报（12:30）"});
        app.later(std::chrono::minutes{60});  // 13:00: one more joins the list
        QTRY_COMPARE(notices(), (QStringList{"提醒：交周报（12:30）", "提醒：跑步（13:00）"}));

        // 关闭: gone for the day, the task left open.
        h.click(h.items(QStringLiteral("reminderCloseButton")).value(0));
        QTRY_COMPARE(notices(), QStringList{"提醒：跑步（13:00）"});
        app.later(std::chrono::minutes{120});
        QCOMPARE(notices(), QStringList{"提醒：跑步（13:00）"});
        QVERIFY(!task(1).completed);

        // A notice goes with its task ticked from the row.
        h.controller().toggleCompletion(2, true);
        QTRY_VERIFY(!shown(h.item("reminderNotices")));
        QTRY_VERIFY(app.holds([](const SavedState& s) { return s.tasks[0].completed && !s.tasks[1].completed &&
                                                                s.tasks[2].completed && !s.tasks[3].completed; }));
    }

    // The reminder's notice, the row editor's 提醒 button and its time choice
    // in a window at its narrowest: each stays inside it.
    void remindersFitANarrowWindow() {
        Task t = make_task("给妈妈打电话，问问周末回不回家吃饭");
        t.reminder = true;
        t.remind_time = {12, 30, 0, 0};
        auto h = started_with({t, make_task("读书")});
        QVERIFY(h);
        h->window()->resize(360, 600);
        QTRY_COMPARE(h->window()->width(), 360);
        h->controller().dispatch(msg::ClockChecked{fixed_now() + std::chrono::minutes{31}});
        QTRY_VERIFY(shown(h->item("reminderNotices")));
        h->controller().edit(0);
        QTRY_VERIFY(shown(h->item("reminderButton")));
        h->click(h->item("reminderButton"));
        QTRY_VERIFY(shown(h->item("reminderChoice")));
        settle(h->window());
        for (const char* name : {"reminderNoticeText", "reminderDoneButton", "reminderSnoozeButton", "reminderCloseButton",
                                 "scheduleButton", "reminderButton", "reminderTyped", "reminderHour", "reminderMinute",
                                 "reminderOkButton", "reminderOffButton", "reminderCancelButton"}) {
            QQuickItem* item = h->item(QString::fromLatin1(name));
            QVERIFY2(shown(item), name);
            const QRectF box = item->mapRectToScene(item->boundingRect());
            QVERIFY2(box.left() >= 0 && box.right() <= 360 && box.top() >= 0 && box.bottom() <= 600, name);
        }
    }

    void titleShowsTheMarkerWhileAChangeWaits() {
        auto storage = std::make_shared<Storage>();
        // Keeps the load from finishing, so the loading state can be looked at for as long as the
        // checks need.
        storage->hold_load = true;
        storage->loaded = state_with({});
        // The saved theme is dark, so the white window below can only come from the loading state,
        // and the dark one after it from the file.
        std::get<SavedState>(storage->loaded).selected_theme = AppTheme::Dark;
        Harness h(storage);
        QVERIFY(h.open());
        h.controller().start();

        // While loading: no marker, and the light palette whatever was saved.
        QCOMPARE(h.window()->title(), QStringLiteral("Nabri待办清单 - nabri v") + QLatin1String(kVersion));
        QCOMPARE(h.window()->color(), QColor("#ffffff"));
        QVERIFY(h.controller().loading());

        {
            std::lock_guard lock(storage->mutex);
            storage->hold_load = false;
        }
        QTRY_VERIFY(!h.controller().loading());
        QCOMPARE(h.window()->color(), QColor("#202225"));

        // A save is in flight after the first change; a second change waits.
        h.controller().changeInput("a");
        h.controller().changeInput("ab");
        // Read without polling: the marker has to be there as soon as changeInput() returns, while
        // the first save is still out.
        QCOMPARE(h.window()->title(), QStringLiteral("Nabri待办清单* - nabri v") + QLatin1String(kVersion));
        QTRY_COMPARE(h.window()->title(), QStringLiteral("Nabri待办清单 - nabri v") + QLatin1String(kVersion));
        // One save for "a" and one for the waiting "ab"; the second starts without any further
        // input.
        QTRY_COMPARE(storage->save_count(), std::size_t{2});
        QCOMPARE(storage->last_save().input_value, std::string("ab"));
    }
};

// Written out instead of using QTEST_MAIN because prepare_application() has to run between
// creating the application, which fonts need, and the first test. The exit code is that of qExec,
// zero when no test failed.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    prepare_application();  // the icon font and default text size, as the program does
    MainScreenTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "main_screen_test.moc"
