// Task rows and their inline editor, driven through the real QML.

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

#include "core/reminders.hpp"
#include "core/schedule.hpp"
#include "texts/view_texts.hpp"

#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

// Sends real key presses and mouse clicks, along with direct controller calls, to a window running
// over prepared tasks, then compares the result in three places: the application state, the rows
// on the screen and what was saved. Most tests begin with open_with(), which builds the storage
// and the harness they share, and cleanup() drops the window after each one. State is usually read
// straight after an action, while anything drawn or saved is waited for with the QTRY macros.
// Tasks are addressed by zero-based position, though the rows show numbers from one. The table of
// time choices leaves the shared harness aside and runs each case over a file of its own.
std::vector<std::string> descriptions(const Controller& c) {
    std::vector<std::string> out;
    for (const auto& t : std::get<Ready>(c.application()).state.tasks) out.push_back(t.description);
    return out;
}

// The id is made from the editor's present position, so it does not stay with a task: once the
// task at 0 moves down, the same text is found under "task-1" and "task-0" gives null.
QQuickItem* editor_with_id(Harness& h, const QString& id) {
    for (auto* editor : h.items("taskEditor")) {
        if (QStringLiteral("task-%1").arg(editor->property("taskIndex").toInt()) == id) return editor;
    }
    return nullptr;
}

// The named control of the row whose editor has `id`.
QQuickItem* control_of(Harness& h, const QString& id, const char* name) {
    // Starts from the editor because that is what carries the task's position. It therefore finds
    // controls only in a row that is being edited, and gives null for one that is not.
    QQuickItem* editor = editor_with_id(h, id);
    if (editor == nullptr) return nullptr;
    // Searching below the editor's parent keeps the result to this row, since other rows have
    // controls of the same names.
    return find_item(editor->parentItem(), QString::fromLatin1(name));
}

// A daily task reminded at `hour`:`minute`.
Task reminded(std::string description, int hour, int minute) {
    // The switch and the time are separate fields, and both have to be set: with the switch off,
    // reminder_time() reports none whatever the time says.
    Task t = make_task(std::move(description));
    t.reminder = true;
    // The casts are needed because braces refuse to narrow an int. Hour and minute must already be
    // in range, as nothing here checks them.
    t.remind_time = {static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0, 0};
    return t;
}

// The first task's reminder in the file: its time, or none while it is off.
std::function<bool(const SavedState&)> first_reminder_is(std::optional<TimeOfDay> time) {
    // The time is captured by value, so the predicate can outlive the call that made it. An empty
    // optional matches only a reminder that is off, and at() throws on an empty list instead of
    // reading past it.
    return [time](const SavedState& s) { return reminder_time(s.tasks.at(0)) == time; };
}

// Every role of every row, one line each.
QStringList rows_of(const QAbstractItemModel& model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        // The cells come in whatever order the hash of role names gives, so these lines are meant
        // to be compared with those of another model of the same class, not with fixed text.
        for (int role : model.roleNames().keys()) cells << model.data(model.index(r, 0), role).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The rows a model built afresh from the whole list would show.
QStringList rebuilt_rows(const Controller& c) {
    const AppState& state = std::get<Ready>(c.application()).state;
    TaskListModel fresh;
    // A single sync into an empty model has no earlier rows to update, which makes it the
    // yardstick for the step-by-step updates. The year comes from fixed_now(), so the comparison
    // holds while the window's clock is in that year.
    fresh.sync(state.tasks, state.editing, state.filter, app_now(fixed_now()).date.year);
    return rows_of(fresh);
}

}  // namespace

class TaskRowTest : public QObject {
    Q_OBJECT

    std::shared_ptr<Storage> storage;
    // Null until a test builds it. Declared after the storage, so it is destroyed first; the
    // storage is shared with it so that a test can set the clock and count saves while the window
    // runs.
    std::unique_ptr<Harness> h;

    // Returns void because the check macros leave the function with a plain return when they fail.
    void open_with(std::vector<Task> tasks) {
        // Noted before the list is moved away below. An empty list has no labels, so waiting for
        // them would run into the timeout.
        const bool any = !tasks.empty();
        storage = std::make_shared<Storage>();
        storage->loaded = state_with(std::move(tasks));
        h = std::make_unique<Harness>(storage);
        QVERIFY(h->open());
        QVERIFY(h->start());
        if (any) QTRY_VERIFY(!h->labels().isEmpty());  // rows are laid out on the next frame
    }

private slots:
    // Qt Test runs this after each test function, failed ones included, so no window lives on into
    // the next test. Resetting a harness that was never built does nothing.
    void cleanup() { h.reset(); }

    void editFocusesTheEditorAndSelectsAll() {
        open_with({make_task("a"), make_task("买菜")});
        h->controller().edit(1);
        // Waits for the editor itself first: without this, the focus comparison below could pass
        // with null on both sides.
        QTRY_VERIFY(editor_with_id(*h, "task-1") != nullptr);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-1"));
        QCOMPARE(h->focused()->property("selectedText").toString(), QStringLiteral("买菜"));
        QCOMPARE(control_of(*h, "task-1", "taskNumber")->property("text").toString(), QStringLiteral("2."));
    }

    void typingKeepsFocusAndCursorAndReachesTheModel() {
        open_with({make_task("ab")});
        h->controller().edit(0);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-0"));
        // Starting to edit selects the whole text, so typing now would replace it. End drops the
        // selection and puts the cursor after "ab".
        h->press(Qt::Key_End);

        // The spies are attached once editing has begun, so the signals that opening the editor
        // causes are not counted.
        QSignalSpy resets(h->controller().tasks(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(h->controller().tasks(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(h->controller().tasks(), &QAbstractItemModel::dataChanged);
        QQuickItem* editor = h->focused();
        h->type("cd");
        // Read without waiting: each key has reached the application state by the time type()
        // returns.
        QCOMPARE(descriptions(h->controller()), std::vector<std::string>{"abcd"});
        QCOMPARE(h->focused(), editor);  // the same editor object: the row was not rebuilt
        QCOMPARE(editor->property("cursorPosition").toInt(), 4);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 0);  // the editor already shows what was typed

        h->press(Qt::Key_Return);
        // The label comes back when Return ends the editing; a row being edited has none in this
        // list.
        QTRY_COMPARE(h->labels(), QStringList{"1.abcd"});
    }

    // Left open past midnight: the ticked daily tasks come back by themselves
    // and are saved, while the row being edited keeps its editor, its text,
    // its cursor and the keyboard.
    void midnightReopensTasksAndLeavesTheEditorAlone() {
        // Set up by hand instead of through open_with(), because the clock and the checking
        // interval have to be in place before the harness is made.
        storage = std::make_shared<Storage>();
        storage->loaded = state_with({make_task("每天跑步", true), make_task("写周报", true)});
        storage->now = fixed_now() + std::chrono::hours{11} + std::chrono::minutes{59};  // 23:59 at +08:00
        storage->clock_check_every = std::chrono::milliseconds{50};
        h = std::make_unique<Harness>(storage);
        QVERIFY(h->open());
        QVERIFY(h->start());
        QTRY_COMPARE(h->labels(), (QStringList{"🎉1.每天跑步", "🎉2.写周报"}));
        h->controller().edit(1);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-1"));
        h->press(Qt::Key_End);
        // Three characters after the three of 写周报 put the cursor at 6, the position checked again
        // after midnight.
        h->type(QStringLiteral("（草稿"));
        QQuickItem* editor = h->focused();
        QTRY_VERIFY(h->saves_settled());  // the typing's saves land
        // Counted after the typing's saves have landed; a late one would otherwise look like a
        // save made by the clock check.
        const std::size_t saves = storage->save_count();
        // At one check every 50 ms, this leaves time for about four of them.
        QTest::qWait(200);  // checks within the same day change nothing
        QCOMPARE(storage->save_count(), saves);
        QCOMPARE(h->item("countText")->property("text").toString(), QStringLiteral("已完成所有任务！"));

        storage->set_now(fixed_now() + std::chrono::hours{12} + std::chrono::seconds{5});  // 00:00:05
        // One label is expected, not two: the second task is still in its editor. Its reopening
        // shows in the count text and in the saved state instead.
        QTRY_COMPARE(h->labels(), QStringList{"1.每天跑步"});
        QCOMPARE(h->item("countText")->property("text").toString(), QStringLiteral("有2项待办任务"));
        // Compares the object, not just its text: a rebuilt row could show the same words and
        // still have lost the cursor and the keyboard.
        QCOMPARE(h->focused(), editor);
        QCOMPARE(editor->property("text").toString(), QStringLiteral("写周报（草稿"));
        QCOMPARE(editor->property("cursorPosition").toInt(), 6);
        QTRY_VERIFY(storage->save_count() > saves);
        const SavedState saved = storage->last_save();
        QVERIFY(!saved.tasks[0].completed && !saved.tasks[1].completed);
        // The saved stamp carries the local date. At 00:00:05 in +08:00 it is still 16:00:05 on
        // the 14th in UTC, so a UTC date would fail here.
        QCOMPARE(saved.timestamp.date, (CivilDate{2026, 12, 15}));

        // Typing goes on without a click or a key to move the cursor, so the bracket lands at the
        // end only if the midnight change disturbed neither focus nor cursor.
        h->type(QStringLiteral("）"));
        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->labels(), (QStringList{"1.每天跑步", "2.写周报（草稿）"}));
    }

    void confirmingAnEmptyDescriptionStaysInTheEditor() {
        open_with({make_task("a")});
        h->controller().edit(0);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-0"));
        h->press(Qt::Key_Backspace);  // all text was selected
        // The button and Return are both tried on the empty text, and both must leave the editor
        // open.
        h->click(control_of(*h, "task-0", "confirmButton"));
        QVERIFY(editor_with_id(*h, "task-0") != nullptr);
        h->press(Qt::Key_Return);
        QVERIFY(editor_with_id(*h, "task-0") != nullptr);

        // Typed with no click in between, which also shows that the refused confirmation left the
        // keyboard in the editor.
        h->type("x");
        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->labels(), QStringList{"1.x"});
        QTRY_VERIFY(!shown(editor_with_id(*h, "task-0")));
    }

    void moveButtonsAtTheEndsAndInTheMiddle() {
        open_with({make_task("a"), make_task("b"), make_task("c")});
        h->controller().edit(0);
        QTRY_VERIFY(editor_with_id(*h, "task-0") != nullptr);
        // Already first, so the order must stay as it is.
        h->click(control_of(*h, "task-0", "upButton"));
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"a", "b", "c"}));

        h->click(control_of(*h, "task-0", "downButton"));
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"b", "a", "c"}));
        // The editor followed its task and now carries the new position.
        QTRY_VERIFY(editor_with_id(*h, "task-1") != nullptr);
        QCOMPARE(editor_with_id(*h, "task-1")->property("text").toString(), QStringLiteral("a"));
        QVERIFY(editor_with_id(*h, "task-0") == nullptr);

        // Takes "a" from position 1 to 2, giving b, c, a. The next click therefore has to look for
        // the same editor under "task-2".
        h->click(control_of(*h, "task-1", "downButton"));
        h->click(control_of(*h, "task-2", "downButton"));  // last: nothing changes
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"b", "c", "a"}));
        // The edited row has no label but still counts in the numbering: "a" would be 3, and the
        // other two are 1 and 2.
        QCOMPARE(h->labels(), (QStringList{"1.b", "2.c"}));

        // Arrow buttons are exactly 20 wide.
        QCOMPARE(control_of(*h, "task-2", "upButton")->width(), 20.0);
    }

    void deleteRemovesTheRowAndRenumbers() {
        open_with({make_task("a"), make_task("b"), make_task("c")});
        h->controller().edit(0);
        // Two editors are open, one on the row to be deleted and one below it, to show that
        // deleting the first closes neither the second nor loses its text.
        h->controller().edit(2);
        QTRY_VERIFY(editor_with_id(*h, "task-2") != nullptr);
        h->click(control_of(*h, "task-0", "deleteButton"));
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"b", "c"}));
        QTRY_COMPARE(h->labels(), QStringList{"1.b"});
        // With "a" gone, "c" moves from position 2 to 1 and its open editor answers to the new id.
        QVERIFY(editor_with_id(*h, "task-1") != nullptr);
        QCOMPARE(editor_with_id(*h, "task-1")->property("text").toString(), QStringLiteral("c"));
    }

    void twoRowsEditAtOnce() {
        open_with({make_task("a"), make_task("b")});
        h->controller().edit(0);
        h->controller().edit(1);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-1"));
        QVERIFY(editor_with_id(*h, "task-0") != nullptr);
        // The editor opened last has the keyboard and its text selected, so "2" replaces "b"
        // instead of following it.
        h->type("2");
        h->click(editor_with_id(*h, "task-0"));
        // A click puts the cursor wherever it lands in the text; End makes sure the next character
        // is appended, giving "a1".
        h->press(Qt::Key_End);
        h->type("1");
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"a1", "2"}));
    }

    void checkBoxSendsTheStateItWouldSwitchTo() {
        open_with({make_task("a")});
        h->click(h->item("completedBox"));
        // The second click must find the box already ticked, so the new state is waited for before
        // going on.
        QTRY_COMPARE(h->labels(), QStringList{"🎉1.a"});
        QCOMPARE(h->item("countText")->property("text").toString(), QStringLiteral("已完成所有任务！"));
        h->click(h->item("completedBox"));
        QTRY_COMPARE(h->labels(), QStringList{"1.a"});
    }

    void longDescriptionWrapsAndKeepsTheButtonsWhole() {
        // The run of 300 x has no space to break at, so it has to be broken inside the word;
        // otherwise it would push the buttons aside.
        open_with({make_task(std::string(40, 'w') + " " + std::string(300, 'x') + " 很长的描述很长的描述很长的描述")});
        QQuickItem* label = h->item("taskLabel");
        QVERIFY(label->property("lineCount").toInt() > 2);
        QQuickItem* edit = h->item("editButton");
        QQuickItem* box = h->item("completedBox");
        // The box must keep its exact width and the edit button at least 40, so a long text may
        // not squeeze them.
        QCOMPARE(box->width(), 17.0);
        QVERIFY(edit->width() >= 40.0);
        // Both stay inside the window.
        QVERIFY(box->mapToScene({box->width(), 0}).x() <= h->window()->width());
    }

    // Each update touches only the rows it reported, and the result is what
    // a model built afresh would show, under every filter.
    void modelSignalsAreConsistent() {
        // Done and open tasks alternate, so either narrower filter leaves gaps between the rows it
        // shows, and rows and list positions differ.
        open_with({make_task("a", true), make_task("b"), make_task("c", true), make_task("d")});
        // Checks the model's own consistency as its signals arrive and reports a breach as a
        // failure of this test.
        QAbstractItemModelTester tester(h->controller().tasks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto& c = h->controller();
        // Steps run left to right, line by line, and each builds on the one before. Indices are
        // positions in the whole list, hidden tasks included. After the first three moves the list
        // is b, c, d, a; "d" then becomes "x" and ends up first once "b" is deleted, "a" is ticked
        // and deleted, and "e" is added last. Clearing the reminder at 1 under the Active filter
        // changes a row that is hidden.
        const std::function<void()> steps[] = {
            [&] { c.changeFilter(qml::Filter::Active); },  [&] { c.toggleCompletion(0, false); },
            [&] { c.moveDown(0); },                        [&] { c.moveDown(1); },
            [&] { c.moveUp(3); },                          [&] { c.edit(2); },
            [&] { c.editDescription(2, "x"); },            [&] { c.moveUp(2); },
            [&] { c.changeFilter(qml::Filter::All); },     [&] { c.moveUp(3); },
            [&] { c.deleteTask(0); },                      [&] { c.changeFilter(qml::Filter::Completed); },
            [&] { c.toggleCompletion(1, true); },          [&] { c.deleteTask(1); },
            [&] { c.changeInput("e"); },                   [&] { c.createTask(); },
            [&] { c.changeFilter(qml::Filter::All); },     [&] { c.finishEditing(0); },
            [&] { c.chooseReminder(1, 21, 0); },           [&] { c.changeFilter(qml::Filter::Active); },
            [&] { c.chooseReminder(0, 7, 5); },            [&] { c.clearReminder(1); },
            [&] { c.changeFilter(qml::Filter::All); },
        };
        for (const auto& step : steps) {
            step();
            // Compared after each step, not just at the end, so a wrong update is caught before a
            // later change of filter can cover it.
            QCOMPARE(rows_of(*c.tasks()), rebuilt_rows(c));
        }
        // The view catches up on a later frame, hence the wait. "x" has a label because its
        // editing was finished among the steps.
        QTRY_COMPARE(h->labels(), (QStringList{"1.x", "🎉2.c", "3.e"}));
    }

    // A reminder chosen changes the row's reminder texts and nothing else:
    // the view hears of those roles alone.
    void aReminderSignalsOnlyItsRoles() {
        open_with({make_task("吃药"), make_task("跑步")});
        QSignalSpy changed(h->controller().tasks(), &QAbstractItemModel::dataChanged);
        h->controller().chooseReminder(1, 21, 0);
        // A single signal whose first and last index are both row 1: neighbouring rows are not
        // reported.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 1);
        QList<int> roles = changed[0][2].value<QList<int>>();
        // The order of roles within the signal does not matter. The expected list has to be in
        // ascending order of the enum's values, so a role added to it belongs at its sorted place.
        std::sort(roles.begin(), roles.end());
        QCOMPARE(roles, (QList<int>{TaskListModel::ReminderRole, TaskListModel::ReminderButtonRole,
                                    TaskListModel::CheckDescriptionRole, TaskListModel::ReminderMinutesRole}));
        changed.clear();
        h->controller().chooseReminder(1, 21, 0);  // the same again
        QCOMPARE(changed.count(), 0);
    }

    // The idle row shows the reminder beside the schedule (the check box's
    // description, which tells a screen reader both, is the accessibility test's).
    void theRowShowsItsReminder() {
        Task weekly = reminded("交周报", 21, 0);
        // Weekdays count from Monday as 0, so 0, 2 and 4 read as 一、三、五.
        assign_schedule({.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 4}}, weekly, 2026);
        open_with({weekly, reminded("吃药", 7, 5), make_task("跑步")});
        const auto text_of = [this](int row, const char* name) {
            // value() gives an empty string for an index past the end, where plain indexing would
            // assert.
            return h->texts(QString::fromLatin1(name), true).value(row);
        };
        QCOMPARE(text_of(0, "taskSchedule"), QStringLiteral("每周一、三、五"));
        QCOMPARE(text_of(0, "taskReminder"), QStringLiteral("21:00 提醒"));
        QCOMPARE(text_of(1, "taskReminder"), QStringLiteral("07:05 提醒"));
        QCOMPARE(text_of(2, "taskReminder"), QString());
        // Switched off from the editor's choice, the row says so at once.
        h->controller().clearReminder(1);
        QTRY_COMPARE(text_of(1, "taskReminder"), QString());
    }

    // The 提醒 button's time choice, by the keyboard alone: Tab from 重复 to
    // 提醒, Space opens it on the typed time; what is chosen reaches the file
    // as the reminder's time and switch; Escape, 取消 and a time that is not
    // one change nothing; the keyboard comes back to the button.
    void theTimeChoiceByTheKeyboard() {
        // Builds a step to be run later against each case's own harness. It keeps just the
        // pointer, so it must be given text that lasts, such as a literal.
        const auto type = [](const char* text) { return [text](Harness& h) { h.type(QString::fromUtf8(text)); }; };
        const auto key = [](Qt::Key k, int times = 1) {
            return [k, times](Harness& h) {
                for (int i = 0; i < times; ++i) {
                    // Backtab is sent together with Shift, as a keyboard does it.
                    QTest::keyClick(h.window(), k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                }
            };
        };
        using Step = std::function<void(Harness&)>;
        const TimeOfDay nine_pm{21, 0, 0, 0};
        struct Case {
            const char* name;
            Task task;
            std::vector<Step> steps;  // in the open choice, the typed time focused and selected
            std::optional<TimeOfDay> saved;
            // Set for input that is refused: the choice must then stay open with its problem shown
            // until Escape closes it.
            bool stays_open = false;
        };
        // The stops in order are the typed time, hour, minute, 确定, 不提醒 and 取消, then round again.
        // From the typed time, three Tabs reach 确定, one Shift+Tab reaches 取消 and two reach 不提醒. In
        // "typed, then the pickers", 8:00 sets the hour, Up makes it 9, and two more Tabs reach
        // 确定.
        const Case cases[] = {
            {"typed, Enter", make_task("吃药"), {type("21:00"), key(Qt::Key_Return)}, nine_pm},
            {"typed H:MM, then 确定", make_task("吃药"), {type("7:05"), key(Qt::Key_Tab, 3), key(Qt::Key_Space)},
             TimeOfDay{7, 5, 0, 0}},
            {"typed by a Chinese input method", make_task("吃药"), {type("２１：００"), key(Qt::Key_Return)}, nine_pm},
            {"typed with a full-width colon", make_task("吃药"), {type("21：00"), key(Qt::Key_Return)}, nine_pm},
            // From 00:00: the hour down three steps wraps round to 21.
            {"the pickers", make_task("吃药"), {key(Qt::Key_Tab), key(Qt::Key_Down, 3), key(Qt::Key_Tab),
                                                key(Qt::Key_Up, 30), key(Qt::Key_Tab), key(Qt::Key_Return)},
             TimeOfDay{21, 30, 0, 0}},
            {"the pickers start at the time set", reminded("吃药", 21, 0),
             {key(Qt::Key_Tab, 2), key(Qt::Key_Up, 5), key(Qt::Key_Tab), key(Qt::Key_Return)}, TimeOfDay{21, 5, 0, 0}},
            {"typed, then the pickers", make_task("吃药"),
             {type("8:00"), key(Qt::Key_Tab), key(Qt::Key_Up), key(Qt::Key_Tab, 2), key(Qt::Key_Space)},
             TimeOfDay{9, 0, 0, 0}},
            {"不提醒", reminded("吃药", 21, 0), {key(Qt::Key_Backtab, 2), key(Qt::Key_Space)}, std::nullopt},
            {"Escape", make_task("吃药"), {type("9:30"), key(Qt::Key_Escape)}, std::nullopt},
            {"Escape keeps the reminder", reminded("吃药", 21, 0), {type("9:30"), key(Qt::Key_Escape)}, nine_pm},
            {"取消", make_task("吃药"), {type("9:30"), key(Qt::Key_Backtab), key(Qt::Key_Space)}, std::nullopt},
            {"not a time", make_task("吃药"), {type("25:00"), key(Qt::Key_Return)}, std::nullopt, true},
        };
        for (const Case& c : cases) {
            // A fresh file and window for each case, so no reminder carries over. The second task
            // never has one, which lets the text search further down speak for the first task
            // alone.
            OnDisk app({c.task, make_task("跑步")});
            QVERIFY2(app.start(), c.name);
            Harness& h = app.h();
            QTRY_VERIFY(!h.labels().isEmpty());
            h.controller().edit(0);
            QTRY_COMPARE(h.focused(), h.item("taskEditor"));
            // Limited to six presses, so a button missing from the Tab order fails the check below
            // instead of looping for ever.
            for (int i = 0; i < 6 && h.focused() != h.item("reminderButton"); ++i) h.press(Qt::Key_Tab);
            QVERIFY2(h.focused() == h.item("reminderButton"), c.name);
            h.press(Qt::Key_Space);
            QTRY_VERIFY2(h.focused() == h.item("reminderTyped"), c.name);
            QVERIFY2(shown(h.item("reminderChoice")), c.name);
            // With no reminder the field starts at 0:00, the hour without a leading zero. Whatever
            // it holds must be selected, so that typing replaces it.
            QCOMPARE(h.focused()->property("selectedText").toString(),
                     c.task.reminder ? QStringLiteral("21:00") : QStringLiteral("0:00"));
            for (const Step& step : c.steps) step(h);
            if (c.stays_open) {
                QTRY_VERIFY2(shown(h.item("reminderProblem")), c.name);
                QVERIFY2(shown(h.item("reminderChoice")), c.name);
                QCOMPARE(h.focused(), h.item("reminderTyped"));
                // Closes the refused choice, so this case goes through the same checks as the
                // others and shows that nothing was set.
                h.press(Qt::Key_Escape);
            }
            QTRY_VERIFY2(!shown(h.item("reminderChoice")), c.name);
            QTRY_VERIFY2(h.focused() == h.item("reminderButton"), c.name);
            QVERIFY2(h.focused()->property("visualFocus").toBool(), c.name);  // its ring shows where the keys go
            const QString label = c.saved ? QStringLiteral("提醒：") + QString::fromStdString(view::reminder_time_text(*c.saved))
                                          : QStringLiteral("提醒");
            QTRY_COMPARE(h.item("reminderButton")->property("label").toString(), label);
            QCOMPARE(reminder_time(std::get<Ready>(h.controller().application()).state.tasks[0]), c.saved);
            // What reaches the file: the time, and the switch after the eleven keys.
            QTRY_VERIFY2(app.holds(first_reminder_is(c.saved)), c.name);
            // A case that begins and ends without a reminder meets the condition above at once, so
            // the file's text is read only after pending saves have settled.
            QTRY_VERIFY2(h.saves_settled(), c.name);
            const std::string text = app.text();
            QVERIFY2((text.find("\"reminder\": true") != std::string::npos) == c.saved.has_value(), c.name);
            if (c.saved) {
                // The closing quote is left off, so anything after the seconds is not checked. A
                // time typed as 7:05 is looked for as 07:05:00.
                const std::string time = "\"remind_time\": \"" + view::reminder_time_text(*c.saved) + ":00";
                QVERIFY2(text.find(time) != std::string::npos, c.name);
            }
        }
    }

    // While the choice is open, Tab and Shift+Tab go round its controls.
    void tabStaysInsideTheTimeChoice() {
        open_with({make_task("吃药")});
        h->controller().edit(0);
        QTRY_VERIFY(shown(h->item("reminderButton")));
        // Puts the keyboard on the button directly; how Tab gets there is covered by the table of
        // cases.
        h->item("reminderButton")->forceActiveFocus(Qt::TabFocusReason);
        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->focused(), h->item("reminderTyped"));
        // Six controls but seven stops: the hour appears again at the end to prove that Tab wraps
        // round.
        const QStringList round{"reminderHour", "reminderMinute", "reminderOkButton", "reminderOffButton",
                                "reminderCancelButton", "reminderTyped", "reminderHour"};
        QStringList stops;
        for (qsizetype i = 0; i < round.size(); ++i) {
            h->press(Qt::Key_Tab);
            stops << h->focused()->objectName();
        }
        QCOMPARE(stops, round);
        stops.clear();
        // Starts from the hour, where the forward round stopped, and ends on the typed time, which
        // the keys that follow depend on.
        for (qsizetype i = 0; i < round.size(); ++i) {
            QTest::keyClick(h->window(), Qt::Key_Backtab, Qt::ShiftModifier);
            stops << h->focused()->objectName();
        }
        QCOMPARE(stops, (QStringList{"reminderTyped", "reminderCancelButton", "reminderOffButton", "reminderOkButton",
                                     "reminderMinute", "reminderHour", "reminderTyped"}));
        // The pickers follow the typed time, and the typed time the pickers.
        QTest::keyClick(h->window(), Qt::Key_A, Qt::ControlModifier);
        // The text is selected at this point, so this replaces the old time. The pickers are read
        // at once, before any Enter or Tab.
        h->type(QStringLiteral("21:45"));
        QCOMPARE(h->item("reminderHour")->property("value").toInt(), 21);
        QCOMPARE(h->item("reminderMinute")->property("value").toInt(), 45);
        h->press(Qt::Key_Tab);
        // The hour goes from 21 to 22 and the typed text must follow, with the 45 minutes left as
        // they were.
        h->press(Qt::Key_Up);
        QCOMPARE(h->item("reminderTyped")->property("text").toString(), QStringLiteral("22:45"));
        h->press(Qt::Key_Escape);
        QTRY_COMPARE(h->focused(), h->item("reminderButton"));
        // Typed and picked times stay inside the choice until they are confirmed, so after Escape
        // the task still has no reminder.
        QVERIFY(!std::get<Ready>(h->controller().application()).state.tasks[0].reminder);
    }
};

QTEST_MAIN(TaskRowTest)
#include "task_row_test.moc"
