// The window driven from the keyboard alone: the Tab order, pressing with
// Space and Enter, where the focus goes when its control goes away, and
// typing through an input method.

#include <QInputMethodEvent>

#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

// The focused control as "objectName", or "objectName@n" inside the row of
// task n.
QString where(QQuickItem* item) {
    if (item == nullptr) return QStringLiteral("(nothing)");
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        const QVariant index = at->property("taskIndex");
        if (index.isValid() && at->property("spokenName").isValid())
            return item->objectName() + QLatin1Char('@') + QString::number(index.toInt());
    }
    return item->objectName();
}

// Presses `key` once per expected stop and says where the focus went each time.
QStringList walk(Harness& h, Qt::Key key, qsizetype stops) {
    QStringList out;
    for (qsizetype i = 0; i < stops; ++i) {
        QTest::keyClick(h.window(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        out << where(h.focused());
    }
    return out;
}

QStringList reversed(QStringList list) {
    std::reverse(list.begin(), list.end());
    return list;
}

void send_input_method(QQuickItem* item, const QString& preedit, const QString& commit) {
    QInputMethodEvent event(preedit, {});
    if (!commit.isNull()) event.setCommitString(commit);
    QCoreApplication::sendEvent(item, &event);
}

std::size_t task_count(const Controller& c) { return std::get<Ready>(c.application()).state.tasks.size(); }

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Tab goes through the screen in reading order, the undo notice after
    // the filters, then the reminder notice, and each row's controls in turn,
    // and wraps around; Shift+Tab walks the same way back.
    void tabWalksTheScreenInReadingOrder() {
        Task b = make_task("b");
        b.reminder = true;
        b.remind_time = {12, 30, 0, 0};
        auto h = started_with({make_task("a"), b, make_task("c")});
        QVERIFY(h);
        h->controller().deleteTask(2);  // brings the undo notice
        QTRY_VERIFY(shown(h->item("undoButton")));
        h->controller().dispatch(msg::ClockChecked{fixed_now() + std::chrono::minutes{31}});  // and the reminder's
        QTRY_VERIFY(shown(h->item("reminderNotices")));
        QTRY_COMPARE(h->labels().size(), 2);
        h->controller().focusNewTask();
        QTRY_COMPARE(h->focused(), h->item("newTaskInput"));

        const QStringList idle{"donationButton", "themeButton", "filter0", "filter1", "filter2", "undoButton",
                               "reminderDoneButton", "reminderSnoozeButton", "reminderCloseButton", "editButton@0", "completedBox@0", "editButton@1", "completedBox@1", "newTaskInput"};
        QCOMPARE(walk(*h, Qt::Key_Tab, idle.size()), idle);
        QStringList back = reversed(idle).mid(1) << "newTaskInput";
        QCOMPARE(walk(*h, Qt::Key_Backtab, back.size()), back);

        // A row being edited: its editor and buttons, in the order they stand.
        h->controller().edit(0);
        QTRY_COMPARE(where(h->focused()), QStringLiteral("taskEditor@0"));
        const QStringList editing{"upButton@0", "downButton@0", "deleteButton@0", "confirmButton@0",
                                  "scheduleButton@0", "reminderButton@0", "editButton@1", "completedBox@1",
                                  "newTaskInput"};
        QCOMPARE(walk(*h, Qt::Key_Tab, editing.size()), editing);
        back = reversed(editing).mid(1) << "taskEditor@0" << "reminderCloseButton";
        QCOMPARE(walk(*h, Qt::Key_Backtab, back.size()), back);

        // Reached from the keyboard, each control shows its ring.
        QVERIFY(h->focused()->property("visualFocus").toBool());
    }

    // Tab into a row below the view scrolls it into view, in order, however
    // the list made its rows.
    void tabScrollsRowsIntoView() {
        std::vector<Task> tasks;
        for (int i = 0; i < 40; ++i) tasks.push_back(make_task("task " + std::to_string(i)));
        auto h = started_with(tasks);
        QVERIFY(h);
        QTRY_VERIFY(!h->labels().isEmpty());
        auto* list = qobject_cast<QQuickItem*>(h->item("taskList"));
        // Down to the bottom and back up, so the first rows are made again
        // after the ones below them.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(h->labels().contains(QStringLiteral("40.task 39")));
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_VERIFY(h->labels().contains(QStringLiteral("1.task 0")));

        h->controller().focusNewTask();
        QTRY_COMPARE(h->focused(), h->item("newTaskInput"));
        walk(*h, Qt::Key_Tab, 5);  // the two buttons and the three filters
        for (int i = 0; i < 40; ++i) {
            const QStringList stops = walk(*h, Qt::Key_Tab, 2);
            QCOMPARE(stops, (QStringList{QStringLiteral("editButton@%1").arg(i), QStringLiteral("completedBox@%1").arg(i)}));
            const QRectF box = h->focused()->mapRectToItem(list, h->focused()->boundingRect());
            QVERIFY2(box.top() >= 0 && box.bottom() <= list->height(), qPrintable(QString::number(i)));
        }
        QCOMPARE(walk(*h, Qt::Key_Tab, 1), QStringList{"newTaskInput"});
        // And back from the input to the last row.
        QCOMPARE(walk(*h, Qt::Key_Backtab, 2), (QStringList{"completedBox@39", "editButton@39"}));
    }

    // Space and Enter press whatever has the focus.
    void spaceAndEnterPress() {
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            auto h = started_with({make_task("a"), make_task("b")});
            QVERIFY(h);
            QTRY_COMPARE(h->labels().size(), 2);
            h->controller().focusNewTask();
            QTRY_COMPARE(h->focused(), h->item("newTaskInput"));
            walk(*h, Qt::Key_Tab, 4);  // the second filter
            QTest::keyClick(h->window(), key);
            QTRY_COMPARE(h->controller().filter(), qml::Filter::Active);
            walk(*h, Qt::Key_Tab, 3);  // the first row's check box
            QCOMPARE(where(h->focused()), QStringLiteral("completedBox@0"));
            QTest::keyClick(h->window(), key);
            QTRY_VERIFY(std::get<Ready>(h->controller().application()).state.tasks[0].completed);
            // The ticked row left the filter; the keyboard went on to the row in its place.
            QTRY_COMPARE(where(h->focused()), QStringLiteral("editButton@1"));
            QTest::keyClick(h->window(), key);
            QTRY_COMPARE(where(h->focused()), QStringLiteral("taskEditor@1"));
        }
    }

    // When the focused control goes with its row or its editing form, the
    // focus moves on: to the row now in that place, the last row, or the input.
    void focusOutlivesItsControl() {
        auto h = started_with({make_task("a"), make_task("b"), make_task("c")});
        QVERIFY(h);
        QTRY_COMPARE(h->labels().size(), 3);
        const auto tab_to = [&h](const QString& target) {
            for (int i = 0; i < 10 && where(h->focused()) != target; ++i) QTest::keyClick(h->window(), Qt::Key_Tab);
            QCOMPARE(where(h->focused()), target);
        };
        // 确认 by Enter in the editor, then by the button: back to the pencil.
        h->controller().edit(1);
        QTRY_COMPARE(where(h->focused()), QStringLiteral("taskEditor@1"));
        h->press(Qt::Key_Return);
        QTRY_COMPARE(where(h->focused()), QStringLiteral("editButton@1"));
        h->press(Qt::Key_Space);
        QTRY_COMPARE(where(h->focused()), QStringLiteral("taskEditor@1"));
        tab_to(QStringLiteral("confirmButton@1"));
        h->press(Qt::Key_Space);
        QTRY_COMPARE(where(h->focused()), QStringLiteral("editButton@1"));
        QVERIFY(h->focused()->property("visualFocus").toBool());

        // Deleting: the next row, then the last one, then the input.
        const auto delete_focused_row = [&](const QString& then) {
            h->press(Qt::Key_Space);  // the pencil opens the editor
            QTRY_VERIFY(where(h->focused()).startsWith(QStringLiteral("taskEditor@")));
            tab_to(QStringLiteral("deleteButton@") + where(h->focused()).section(QLatin1Char('@'), 1));
            h->press(Qt::Key_Space);
            QTRY_COMPARE(where(h->focused()), then);
        };
        delete_focused_row(QStringLiteral("editButton@1"));  // "c" moved up into the place
        delete_focused_row(QStringLiteral("editButton@0"));  // none below: the last row
        delete_focused_row(QStringLiteral("newTaskInput"));
        QCOMPARE(task_count(h->controller()), std::size_t{0});
    }

    // An input method's composing text is not typed text: no change, no save,
    // no task, even when Enter reaches the field while composing; the
    // committed text arrives once. In the new-task input and in a row's editor.
    void composingIsNotTyping() {
        auto storage = std::make_shared<Storage>();
        storage->loaded = state_with({make_task("买")});
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        QTRY_VERIFY(!h.labels().isEmpty());

        struct Field {
            const char* name;
            std::function<QString()> value;
        };
        const Field fields[] = {
            {"newTaskInput", [&] { return h.controller().inputValue(); }},
            {"taskEditor", [&] {
                 return QString::fromStdString(std::get<Ready>(h.controller().application()).state.tasks[0].description);
             }},
        };
        for (const Field& f : fields) {
            if (QString::fromLatin1(f.name) == "taskEditor") {
                h.controller().edit(0);
                QTRY_COMPARE(where(h.focused()), QStringLiteral("taskEditor@0"));
                h.press(Qt::Key_End);
            }
            QQuickItem* field = h.focused();
            QCOMPARE(field->objectName(), QString::fromLatin1(f.name));
            const QString before = f.value();
            QTRY_VERIFY(h.saves_settled());  // saves of earlier changes land
            const std::size_t saves = storage->save_count();

            send_input_method(field, QStringLiteral("niu"), {});
            send_input_method(field, QStringLiteral("niu nai"), {});
            h.press(Qt::Key_Return);  // an input method that lets Enter through
            QTest::qWait(50);
            QCOMPARE(f.value(), before);
            QCOMPARE(task_count(h.controller()), std::size_t{1});
            QCOMPARE(storage->save_count(), saves);
            QCOMPARE(h.focused(), field);

            send_input_method(field, {}, QStringLiteral("牛奶"));
            QTRY_COMPARE(f.value(), before + QStringLiteral("牛奶"));
            QCOMPARE(field->property("text").toString(), before + QStringLiteral("牛奶"));
            QCOMPARE(task_count(h.controller()), std::size_t{1});
        }
        // Enter after composing does what it always does.
        h.press(Qt::Key_Return);
        QTRY_COMPARE(h.labels().value(0), QStringLiteral("1.买牛奶"));
        h.controller().focusNewTask();
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        h.press(Qt::Key_Return);
        QTRY_COMPARE(task_count(h.controller()), std::size_t{2});
        // The new row is drawn at the next frame, not with the model's change.
        QTRY_COMPARE(h.labels().value(1), QStringLiteral("2.牛奶"));
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
