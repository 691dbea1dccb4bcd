// Task rows and their inline editor, driven through the real QML.

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

// Descriptions in list order, whatever the filter hides or the editors cover. std::get throws
// unless the application is Ready, so call this after the harness has started.
std::vector<std::string> descriptions(const Controller& c) {
    std::vector<std::string> out;
    for (const auto& t : std::get<Ready>(c.application()).state.tasks) out.push_back(t.description);
    return out;
}

// The id names a position, not a task: "task-1" is the editor whose taskIndex is 1 now. After a
// move or a deletion the same editor answers to another id. Hidden editors are found too, so a
// non-null result does not mean that the editor is on the screen.
QQuickItem* editor_with_id(Harness& h, const QString& id) {
    for (auto* editor : h.items("taskEditor")) {
        if (QStringLiteral("task-%1").arg(editor->property("taskIndex").toInt()) == id) return editor;
    }
    return nullptr;
}

// The named control of the row whose editor has `id`.
QQuickItem* control_of(Harness& h, const QString& id, const char* name) {
    // Rows repeat their object names, so the search starts at the editor's parent; from the
    // window's root it would return the first row's control.
    QQuickItem* editor = editor_with_id(h, id);
    if (editor == nullptr) return nullptr;
    return find_item(editor->parentItem(), QString::fromLatin1(name));
}

// Every role of every row, one line each.
QStringList rows_of(const QAbstractItemModel& model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        // A role whose value has no string form comes out as an empty cell, so a difference in
        // such a role goes unnoticed here.
        for (int role : model.roleNames().keys()) cells << model.data(model.index(r, 0), role).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The rows a model built afresh from the whole list would show.
QStringList rebuilt_rows(const Controller& c) {
    // Uses the controller's own tasks, editing set and filter, so just the way the rows were
    // arrived at differs. The year is that of fixed_now(), which fits a harness whose clock was
    // left at its default.
    const AppState& state = std::get<Ready>(c.application()).state;
    TaskListModel fresh;
    fresh.sync(state.tasks, state.editing, state.filter, app_now(fixed_now()).date.year);
    return rows_of(fresh);
}

}  // namespace

// Each test opens its own window over an in-memory list, then acts through the controller, keys or
// clicks. What the controller holds is compared right after the input; what QML has to lay out or
// focus is mostly polled with the QTRY macros.
class TaskRowTest : public QObject {
    Q_OBJECT

    std::shared_ptr<Storage> storage;
    std::unique_ptr<Harness> h;

    // The list goes into the storage before the harness starts, because loading reads it from
    // there.
    void open_with(std::vector<Task> tasks) {
        // Taken before the move below, which leaves `tasks` unfit to be asked.
        const bool any = !tasks.empty();
        storage = std::make_shared<Storage>();
        storage->loaded = state_with(std::move(tasks));
        h = std::make_unique<Harness>(storage);
        QVERIFY(h->open());
        QVERIFY(h->start());
        // An empty list never gets a label, so waiting for one would time out.
        if (any) QTRY_VERIFY(!h->labels().isEmpty());  // rows are laid out on the next frame
    }

private slots:
    // Qt Test runs this after each test function, so the window and controller are gone before the
    // next test builds its own.
    void cleanup() { h.reset(); }

    void editFocusesTheEditorAndSelectsAll() {
        open_with({make_task("a"), make_task("买菜")});
        h->controller().edit(1);
        QTRY_VERIFY(editor_with_id(*h, "task-1") != nullptr);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-1"));
        QCOMPARE(h->focused()->property("selectedText").toString(), QStringLiteral("买菜"));
        QCOMPARE(control_of(*h, "task-1", "taskNumber")->property("text").toString(), QStringLiteral("2."));
    }

    void typingKeepsFocusAndCursorAndReachesTheModel() {
        open_with({make_task("ab")});
        h->controller().edit(0);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-0"));
        // Editing starts with all the text selected; without End the typing would replace "ab"
        // instead of extending it.
        h->press(Qt::Key_End);

        // The spies start after the editor has opened, so they count what typing causes and not
        // the change that opened the row.
        QSignalSpy resets(h->controller().tasks(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(h->controller().tasks(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(h->controller().tasks(), &QAbstractItemModel::dataChanged);
        QQuickItem* editor = h->focused();
        h->type("cd");
        QCOMPARE(descriptions(h->controller()), std::vector<std::string>{"abcd"});
        QCOMPARE(h->focused(), editor);  // the same editor object: the row was not rebuilt
        QCOMPARE(editor->property("cursorPosition").toInt(), 4);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 0);  // the editor already shows what was typed

        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->labels(), QStringList{"1.abcd"});
    }

    // Left open past midnight: the ticked daily tasks come back by themselves
    // and are saved, while the row being edited keeps its editor, its text,
    // its cursor and the keyboard.
    void midnightReopensTasksAndLeavesTheEditorAlone() {
        storage = std::make_shared<Storage>();
        storage->loaded = state_with({make_task("每天跑步", true), make_task("写周报", true)});
        storage->now = fixed_now() + std::chrono::hours{11} + std::chrono::minutes{59};  // 23:59 at +08:00
        // Set before the harness is built, because services_for copies the interval at that
        // moment. This is also why the test does not use open_with.
        storage->clock_check_every = std::chrono::milliseconds{50};
        h = std::make_unique<Harness>(storage);
        QVERIFY(h->open());
        QVERIFY(h->start());
        QTRY_COMPARE(h->labels(), (QStringList{"🎉1.每天跑步", "🎉2.写周报"}));
        h->controller().edit(1);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-1"));
        h->press(Qt::Key_End);
        // Three characters after the three of 写周报, which puts the cursor at 6. The bracket stays
        // open until after midnight, so that closing it shows typing going on from the same place.
        h->type(QStringLiteral("（草稿"));
        QQuickItem* editor = h->focused();
        QTRY_VERIFY(h->saves_settled());  // the typing's saves land
        // Counted once nothing is owed; a save still under way would otherwise land during the
        // wait and look like one made by a clock check.
        const std::size_t saves = storage->save_count();
        QTest::qWait(200);  // checks within the same day change nothing
        QCOMPARE(storage->save_count(), saves);
        QCOMPARE(h->item("countText")->property("text").toString(), QStringLiteral("已完成所有任务！"));

        // Noon plus 12 hours and 5 seconds is the 15th at +08:00. The second task reopens as well,
        // but its row shows an editor and no label, so the count text and the save vouch for it.
        storage->set_now(fixed_now() + std::chrono::hours{12} + std::chrono::seconds{5});  // 00:00:05
        QTRY_COMPARE(h->labels(), QStringList{"1.每天跑步"});
        QCOMPARE(h->item("countText")->property("text").toString(), QStringLiteral("有2项待办任务"));
        QCOMPARE(h->focused(), editor);
        QCOMPARE(editor->property("text").toString(), QStringLiteral("写周报（草稿"));
        QCOMPARE(editor->property("cursorPosition").toInt(), 6);
        QTRY_VERIFY(storage->save_count() > saves);
        const SavedState saved = storage->last_save();
        QVERIFY(!saved.tasks[0].completed && !saved.tasks[1].completed);
        QCOMPARE(saved.timestamp.date, (CivilDate{2026, 12, 15}));

        h->type(QStringLiteral("）"));
        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->labels(), (QStringList{"1.每天跑步", "2.写周报（草稿）"}));
    }

    void confirmingAnEmptyDescriptionStaysInTheEditor() {
        open_with({make_task("a")});
        h->controller().edit(0);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-0"));
        h->press(Qt::Key_Backspace);  // all text was selected
        h->click(control_of(*h, "task-0", "confirmButton"));
        QVERIFY(editor_with_id(*h, "task-0") != nullptr);
        h->press(Qt::Key_Return);
        QVERIFY(editor_with_id(*h, "task-0") != nullptr);

        h->type("x");
        h->press(Qt::Key_Return);
        QTRY_COMPARE(h->labels(), QStringList{"1.x"});
        // Passes whether the editor is gone or merely hidden, since shown() is false for null.
        QTRY_VERIFY(!shown(editor_with_id(*h, "task-0")));
    }

    void moveButtonsAtTheEndsAndInTheMiddle() {
        open_with({make_task("a"), make_task("b"), make_task("c")});
        h->controller().edit(0);
        QTRY_VERIFY(editor_with_id(*h, "task-0") != nullptr);
        // The first task has nowhere to go, so the order must stay as it was.
        h->click(control_of(*h, "task-0", "upButton"));
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"a", "b", "c"}));

        h->click(control_of(*h, "task-0", "downButton"));
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"b", "a", "c"}));
        // The editor followed its task and now carries the new position.
        QTRY_VERIFY(editor_with_id(*h, "task-1") != nullptr);
        QCOMPARE(editor_with_id(*h, "task-1")->property("text").toString(), QStringLiteral("a"));
        QVERIFY(editor_with_id(*h, "task-0") == nullptr);

        h->click(control_of(*h, "task-1", "downButton"));
        // The lookup itself needs the editor to have been renumbered to 2, as click() fails on a
        // null item.
        h->click(control_of(*h, "task-2", "downButton"));  // last: nothing changes
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"b", "c", "a"}));
        // The third row is still being edited, so it adds no label.
        QCOMPARE(h->labels(), (QStringList{"1.b", "2.c"}));

        // Arrow buttons are exactly 20 wide.
        QCOMPARE(control_of(*h, "task-2", "upButton")->width(), 20.0);
    }

    void deleteRemovesTheRowAndRenumbers() {
        open_with({make_task("a"), make_task("b"), make_task("c")});
        h->controller().edit(0);
        // Rows 0 and 2 are both in editors. Deleting the first must carry the other one along from
        // position 2 to 1 with its text, while "b" becomes number 1.
        h->controller().edit(2);
        QTRY_VERIFY(editor_with_id(*h, "task-2") != nullptr);
        h->click(control_of(*h, "task-0", "deleteButton"));
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"b", "c"}));
        QTRY_COMPARE(h->labels(), QStringList{"1.b"});
        QVERIFY(editor_with_id(*h, "task-1") != nullptr);
        QCOMPARE(editor_with_id(*h, "task-1")->property("text").toString(), QStringLiteral("c"));
    }

    void twoRowsEditAtOnce() {
        open_with({make_task("a"), make_task("b")});
        h->controller().edit(0);
        h->controller().edit(1);
        QTRY_COMPARE(h->focused(), editor_with_id(*h, "task-1"));
        QVERIFY(editor_with_id(*h, "task-0") != nullptr);
        // The row opened last has the keyboard and its text selected, so "2" replaces "b". In the
        // other row End comes first, so "1" is added after "a".
        h->type("2");
        h->click(editor_with_id(*h, "task-0"));
        h->press(Qt::Key_End);
        h->type("1");
        QCOMPARE(descriptions(h->controller()), (std::vector<std::string>{"a1", "2"}));
    }

    void checkBoxSendsTheStateItWouldSwitchTo() {
        open_with({make_task("a")});
        h->click(h->item("completedBox"));
        QTRY_COMPARE(h->labels(), QStringList{"🎉1.a"});
        QCOMPARE(h->item("countText")->property("text").toString(), QStringLiteral("已完成所有任务！"));
        h->click(h->item("completedBox"));
        QTRY_COMPARE(h->labels(), QStringList{"1.a"});
    }

    void longDescriptionWrapsAndKeepsTheButtonsWhole() {
        // The 300 x's have no space to break at, so the label has to wrap inside a word or it
        // would push the button and the box aside.
        open_with({make_task(std::string(40, 'w') + " " + std::string(300, 'x') + " 很长的描述很长的描述很长的描述")});
        QQuickItem* label = h->item("taskLabel");
        QVERIFY(label->property("lineCount").toInt() > 2);
        QQuickItem* edit = h->item("editButton");
        QQuickItem* box = h->item("completedBox");
        QCOMPARE(box->width(), 17.0);
        QVERIFY(edit->width() >= 40.0);
        // Both stay inside the window.
        QVERIFY(box->mapToScene({box->width(), 0}).x() <= h->window()->width());
    }

    // Each update touches only the rows it reported, and the result is what
    // a model built afresh would show, under every filter.
    void modelSignalsAreConsistent() {
        open_with({make_task("a", true), make_task("b"), make_task("c", true), make_task("d")});
        // The tester checks the model's signals as they are emitted and reports a breach as a test
        // failure. Reading the rows after each step checks their content, which the signals alone
        // would not prove.
        QAbstractItemModelTester tester(h->controller().tasks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto& c = h->controller();
        // Indexes are positions in the whole list, even for rows the filter hides. From a b c d
        // the moves give b a c d, b c a d and b c d a. Then d is renamed x and moved up: b x c a.
        // The next move gives b x a c, and deleting b leaves x a c. Next a is completed and
        // deleted, and e is created, ending with x c e.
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
        };
        for (const auto& step : steps) {
            step();
            QCOMPARE(rows_of(*c.tasks()), rebuilt_rows(c));
        }
        // "x" has a label again because the last step closed its editor; "c" has been completed
        // since the start.
        QTRY_COMPARE(h->labels(), (QStringList{"1.x", "🎉2.c", "3.e"}));
    }
};

QTEST_MAIN(TaskRowTest)
#include "task_row_test.moc"
