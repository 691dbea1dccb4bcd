// What a screen reader is told: the window's accessibility tree, as Qt hands
// it to UI Automation and AT-SPI, walked in-process.

#include <QAccessible>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "core/reminders.hpp"
#include "core/schedule.hpp"
#include "persistence/format.hpp"
#include "persistence/text_forms.hpp"
#include "persistence/saved_state_file.hpp"
#include "ui/services.hpp"
#include "ui/shell.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QString value;
    QString description;
    QAccessible::State state;
};

void collect(QAccessibleInterface* at, QList<Node>& out, int depth = 0) {
    if (at == nullptr || depth > 64) return;
    out << Node{at->role(), at->text(QAccessible::Name), at->text(QAccessible::Value),
                at->text(QAccessible::Description), at->state()};
    for (int i = 0; i < at->childCount(); ++i) collect(at->child(i), out, depth + 1);
}

QList<Node> tree(QQuickWindow* window) {
    QCoreApplication::processEvents();
    QList<Node> out;
    collect(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

QList<Node> tree(Harness& h) { return tree(h.window()); }

QStringList names(const QList<Node>& nodes, QAccessible::Role role) {
    QStringList out;
    for (const Node& n : nodes) {
        if (n.role == role) out << n.name;
    }
    return out;
}

const Node* named(const QList<Node>& nodes, const QString& name) {
    for (const Node& n : nodes) {
        if (n.name == name) return &n;
    }
    return nullptr;
}

bool is_text(QAccessible::Role role) { return role == QAccessible::StaticText || role == QAccessible::Heading; }

// Whether a text of that role and name is listed.
bool reads(const QList<Node>& nodes, QAccessible::Role role, const QString& name) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.role == role && n.name == name; });
}

// Every control says what it is, nothing hidden or blank is listed, and no
// text is read twice: once by itself and again as a control's or another
// text's name.
void expect_only_shown_and_named(const QList<Node>& nodes) {
    for (const Node& n : nodes) {
        const QString what = QStringLiteral("role %1 \"%2\"").arg(n.role).arg(n.name);
        QVERIFY2(!n.state.invisible, qPrintable("hidden but listed: " + what));
        if (n.role == QAccessible::Button || n.role == QAccessible::CheckBox || n.role == QAccessible::EditableText)
            QVERIFY2(!n.name.isEmpty(), qPrintable("no name: " + what));
        if (is_text(n.role)) {
            QVERIFY2(!n.name.trimmed().isEmpty(), qPrintable("nothing to read: " + what));
            const auto same = std::count_if(nodes.begin(), nodes.end(), [&](const Node& m) { return m.name == n.name; });
            QVERIFY2(same == 1, qPrintable("read twice: " + what));
        }
    }
}

using Action = const QString& (*)();

// The shown control a screen reader calls `name`, as it finds it: by
// walking the tree.
QAccessibleInterface* find_shown(QAccessibleInterface* at, const QString& name, int depth = 0) {
    if (at == nullptr || depth > 64) return nullptr;
    if (!at->state().invisible && at->text(QAccessible::Name) == name) return at;
    for (int i = 0; i < at->childCount(); ++i) {
        if (auto* found = find_shown(at->child(i), name, depth + 1)) return found;
    }
    return nullptr;
}

QAccessibleInterface* control(Harness& h, const QString& name) {
    QCoreApplication::processEvents();
    return find_shown(QAccessible::queryAccessibleInterface(h.window()), name);
}

// The objects behind every node of the tree that offers an action.
void actionable(QAccessibleInterface* at, QList<QObject*>& out, int depth = 0) {
    if (at == nullptr || depth > 64) return;
    if (at->actionInterface() != nullptr && !at->actionInterface()->actionNames().isEmpty()) out << at->object();
    for (int i = 0; i < at->childCount(); ++i) actionable(at->child(i), out, depth + 1);
}

// The schedule editor on the first task, opened from its row, on `kind`.
std::function<void(OnDisk&)> schedule_editor(qml::ScheduleKind::Value kind) {
    return [kind](OnDisk& a) {
        a.h().controller().edit(0);
        QTRY_VERIFY(shown(a.h().item("taskEditor")));
        a.h().controller().openScheduleEditor(0);
        QTRY_VERIFY(shown(a.h().item("scheduleDialog")));
        a.h().controller().scheduleDraft()->choose(kind);
    };
}

// The schedule editor on a yearly date, of the Chinese calendar or not.
std::function<void(OnDisk&)> yearly_on(bool lunar, int month, int day) {
    return [=](OnDisk& a) {
        schedule_editor(qml::ScheduleKind::Yearly)(a);
        ScheduleDraft& draft = *a.h().controller().scheduleDraft();
        draft.setLunar(lunar);
        if (lunar) {
            draft.setLunarMonth(month);
            draft.setLunarDay(day);
        } else {
            draft.setMonth(month);
            draft.setDay(day);
        }
    };
}

// The 提醒 button's time choice, opened on the first task by a click.
void open_time_choice(OnDisk& a) {
    a.h().controller().edit(0);
    QTRY_VERIFY(shown(a.h().item("reminderButton")));
    a.h().click(a.h().item("reminderButton"));
    QTRY_VERIFY(shown(a.h().item("reminderChoice")));
}

// The first task is reminded at 12:30, and the clock reads 12:31: the notice shows.
void reminder_fired(OnDisk& a) {
    a.h().controller().chooseReminder(0, 12, 30);
    a.later(std::chrono::minutes{31});
    QTRY_VERIFY(shown(a.h().item("reminderNotices")));
}

const AppState& state_of(Harness& h) { return std::get<Ready>(h.controller().application()).state; }

bool checked_in_tree(Harness& h, const QString& name) {
    QAccessibleInterface* at = control(h, name);
    return at != nullptr && at->state().checked;
}

// The question window, when one is shown.
QQuickWindow* asked() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick != nullptr && quick->isVisible() && find_item(quick->contentItem(), QStringLiteral("questionText")))
            return quick;
    }
    return nullptr;
}

std::vector<Task> three_tasks() { return {make_task("晨跑"), make_task("买牛奶"), make_task("读书", true)}; }

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QAccessible::setActive(true); }

    void mainScreenNamesEveryControlAndItsState() {
        Task milk = make_task("买牛奶");
        assign_schedule({.kind = ScheduleKind::Monthly, .month_days = {1, 15}}, milk, 2026);
        Task run = make_task("跑步", true);
        run.reminder = true;
        run.remind_time = {6, 30, 0, 0};
        Task read = make_task("读书");
        read.remind_time = {21, 0, 0, 0};  // a time without the switch: no reminder
        auto h = started_with({milk, run, read});
        QVERIFY(h);
        QTRY_VERIFY(!h->labels().isEmpty());
        h->type(QStringLiteral("交水电费"));

        const QList<Node> nodes = tree(*h);
        expect_only_shown_and_named(nodes);

        const Node* input = named(nodes, QStringLiteral("新任务"));
        QVERIFY(input != nullptr);
        QCOMPARE(input->role, QAccessible::EditableText);
        QCOMPARE(input->value, QStringLiteral("交水电费"));
        QVERIFY(input->state.focused);

        QCOMPARE(names(nodes, QAccessible::Button),
                 (QStringList{"捐赠支持", "主题设置", "所有任务", "待办", "已完成", "编辑第 1 项", "编辑第 2 项",
                              "编辑第 3 项"}));

        const Node* first = named(nodes, QStringLiteral("第 1 项：买牛奶"));
        const Node* second = named(nodes, QStringLiteral("第 2 项：跑步"));
        QVERIFY(first != nullptr && second != nullptr);
        QCOMPARE(first->role, QAccessible::CheckBox);
        QVERIFY(!first->state.checked);
        QVERIFY(second->state.checked);
        QCOMPARE(first->description, QStringLiteral("每月 1、15 日"));
        QCOMPARE(second->description, QStringLiteral("06:30 提醒"));
        QCOMPARE(named(nodes, QStringLiteral("第 3 项：读书"))->description, QString());

        // The filters are toggles; the current one is pressed.
        for (const auto& [name, on] : {std::pair{"所有任务", true}, std::pair{"待办", false}, std::pair{"已完成", false}}) {
            const Node* filter = named(nodes, QString::fromUtf8(name));
            QVERIFY(filter->state.checkable);
            QCOMPARE(bool(filter->state.checked), on);
        }
        QVERIFY(names(nodes, QAccessible::StaticText).contains(QStringLiteral("有2项待办任务")));

        h->controller().changeFilter(qml::Filter::Completed);
        QTRY_COMPARE(h->labels().size(), 1);
        QVERIFY(named(tree(*h), QStringLiteral("已完成"))->state.checked);
        QVERIFY(!named(tree(*h), QStringLiteral("所有任务"))->state.checked);
    }

    // The editing form replaces the row's pencil and box; a dialog replaces
    // the main screen, and only what is shown is listed.
    void onlyWhatIsShownIsListed() {
        auto h = started_with({make_task("买牛奶"), make_task("跑步")});
        QVERIFY(h);
        QTRY_VERIFY(!h->labels().isEmpty());
        h->controller().edit(0);
        QTRY_VERIFY(h->item("taskEditor") != nullptr);
        QList<Node> nodes = tree(*h);
        expect_only_shown_and_named(nodes);
        const Node* editor = named(nodes, QStringLiteral("第 1 项"));
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->role, QAccessible::EditableText);
        QCOMPARE(editor->value, QStringLiteral("买牛奶"));
        const QStringList buttons = names(nodes, QAccessible::Button);
        for (const char* name : {"上移", "下移", "删除", "确认", "重复：每天", "编辑第 2 项"}) {
            QVERIFY2(buttons.contains(QString::fromUtf8(name)), name);
        }
        QVERIFY(!buttons.contains(QStringLiteral("编辑第 1 项")));
        QVERIFY(named(nodes, QStringLiteral("第 1 项：买牛奶")) == nullptr);

        struct Dialog {
            std::function<void()> open;
            QStringList controls;
            QStringList texts;  // read out as they stand
        };
        const Dialog dialogs[] = {
            {[&] { h->controller().openThemeDialog(); }, {"主题", "关闭窗口后在托盘中继续运行", "开机时启动", "确定"}, {}},
            {[&] { h->controller().openDonationDialog(); },
             {"确定"},
             {"如果您喜欢我们的作品，可以捐赠来支持我们", "我们会更积极的动力改进升级软件,做出更多更好的软件",
              "感谢您的捐助，谢谢！"}},
            {[&] { h->controller().openScheduleEditor(0); }, {"每天", "每年", "不重复"}, {}},
        };
        for (const Dialog& d : dialogs) {
            d.open();
            QCoreApplication::processEvents();
            nodes = tree(*h);
            expect_only_shown_and_named(nodes);
            for (const QString& name : d.controls) QVERIFY2(named(nodes, name) != nullptr, qPrintable(name));
            const QStringList texts = names(nodes, QAccessible::StaticText);
            for (const QString& text : d.texts) QVERIFY2(texts.contains(text), qPrintable(text));
            QVERIFY(named(nodes, QStringLiteral("新任务")) == nullptr);
            QVERIFY(named(nodes, QStringLiteral("第 1 项")) == nullptr);
            h->press(Qt::Key_Escape);
            QTRY_COMPARE(h->controller().screen(), qml::AppScreen::Main);
        }
    }

    // Every text a screen shows is read out by its role and as it stands,
    // and none is listed while hidden: the notes appear with what they note
    // and go with it.
    void everyShownTextIsReadOut() {
        const auto text = QAccessible::StaticText;
        const auto heading = QAccessible::Heading;
        struct Read {
            QAccessible::Role role;
            const char* name;
        };
        const auto theme_dialog = [](OnDisk& a) { a.h().controller().openThemeDialog(); };
        Task custom = make_task("体检");
        custom.days_of_week = {0};
        custom.days_of_month = {15};
        custom.exec_day = 100;

        struct Screen {
            const char* what;
            std::vector<Task> tasks;
            std::function<void(OnDisk&)> show;
            std::vector<Read> shown;
            std::vector<Read> hidden;  // of this screen or the one before, not listed now
        };
        const Screen screens[] = {
            {"main screen", three_tasks(), {}, {{text, "有2项待办任务"}}, {{text, "您还没有创建任务..."}}},
            {"empty list", {}, {}, {{text, "您还没有创建任务..."}}, {}},
            {"nothing done yet", {make_task("晨跑")},
             [](OnDisk& a) { a.h().controller().changeFilter(qml::Filter::Completed); },
             {{text, "您还没有完成一项任务..."}}, {}},
            // Opening the dialog saves; on a list already on disk, whether the
            // day's copy is listed would depend on which comes first.
            {"theme dialog, no copies yet", {}, theme_dialog,
             {{text, "主题设置"}, {heading, "备份"}, {text, "还没有备份。每天第一次保存时，会先把之前的列表另存一份。"}},
             {{text, "您还没有创建任务..."}}},
            {"theme dialog with a copy", three_tasks(),
             [theme_dialog](OnDisk& a) {
                 a.h().controller().deleteTask(0);
                 QTRY_VERIFY(a.holds([](const SavedState& s) { return s.tasks.size() == 2; }));
                 theme_dialog(a);
             },
             {{text, "主题设置"},
              {heading, "备份"},
              {text, "每天第一次保存前自动备份，保留最近 14 天。"},
              {text, "2026 年 12 月 14 日"},
              {text, "3 项任务（2 项待办）"}},
             {{text, "还没有备份。每天第一次保存时，会先把之前的列表另存一份。"}}},
            {"theme dialog closed", three_tasks(),
             [theme_dialog](OnDisk& a) {
                 theme_dialog(a);
                 QTRY_VERIFY(shown(a.h().item("themeDialog")));
                 a.h().controller().closeThemeDialog();
             },
             {{text, "有2项待办任务"}},
             {{text, "主题设置"}, {heading, "备份"}}},
            {"schedule editor", three_tasks(), schedule_editor(qml::ScheduleKind::Daily),
             {{heading, "重复设置"}, {text, "晨跑"}, {text, "下次重复：2026 年 12 月 15 日（周二）"}},
             {{text, "有2项待办任务"}}},
            {"days of the month past the 28th", three_tasks(),
             [](OnDisk& a) {
                 schedule_editor(qml::ScheduleKind::Monthly)(a);
                 a.h().controller().scheduleDraft()->toggleMonthDay(30);
             },
             {{text, "当月没有 30 日时，该日跳过"}}, {}},
            {"days of the month, then daily again", three_tasks(),
             [](OnDisk& a) {
                 schedule_editor(qml::ScheduleKind::Monthly)(a);
                 a.h().controller().scheduleDraft()->toggleMonthDay(30);
                 a.h().controller().scheduleDraft()->choose(qml::ScheduleKind::Daily);
             },
             {{heading, "重复设置"}}, {{text, "当月没有 30 日时，该日跳过"}}},
            {"29 February", three_tasks(), yearly_on(false, 2, 29), {{text, "平年在 2 月 28 日重复"}}, {}},
            {"the 30th of a lunar month", three_tasks(), yearly_on(true, 8, 30),
             {{text, "当月只有 29 天时，在廿九重复"}}, {}},
            {"official workdays of a year not bundled", three_tasks(),
             [](OnDisk& a) {
                 a.days_later(18);
                 schedule_editor(qml::ScheduleKind::Weekdays)(a);
                 a.h().controller().scheduleDraft()->setOfficial(true);
             },
             {{text, "2027 年安排未收录，暂按周一至周五"}}, {}},
            {"a schedule no kind writes", {custom}, schedule_editor(qml::ScheduleKind::Custom),
             {{text, "自定义：每周一 · 每月 15 日 · 每年 4 月 10 日"}}, {}},
            {"the time choice", three_tasks(), open_time_choice, {{heading, "提醒时间"}}, {}},
            {"a typed time that is not one", three_tasks(),
             [](OnDisk& a) {
                 open_time_choice(a);
                 a.h().type(QStringLiteral("25:00"));
                 a.h().press(Qt::Key_Return);
             },
             {{QAccessible::AlertMessage, "请输入 0:00 到 23:59 之间的时间，例如 21:00"}}, {}},
            {"the time choice closed", three_tasks(),
             [](OnDisk& a) {
                 open_time_choice(a);
                 a.h().press(Qt::Key_Escape);
             },
             {}, {{heading, "提醒时间"}}},
            {"schedule editor of a task with a reminder", three_tasks(),
             [](OnDisk& a) {
                 a.h().controller().chooseReminder(0, 21, 0);
                 schedule_editor(qml::ScheduleKind::Weekly)(a);
                 a.h().controller().scheduleDraft()->toggleWeekday(0);  // Monday, today, off
                 a.h().controller().scheduleDraft()->toggleWeekday(2);
             },
             {{text, "下次重复：2026 年 12 月 16 日（周三）"}, {text, "下次提醒：2026 年 12 月 16 日（周三）21:00"}}, {}},
            {"a reminder fired", three_tasks(), reminder_fired, {{QAccessible::AlertMessage, "提醒：晨跑（12:30）"}}, {}},
            {"a reminder answered", three_tasks(),
             [](OnDisk& a) {
                 reminder_fired(a);
                 a.h().controller().dismissReminder(state_of(a.h()).reminder_notices.empty()
                                                        ? QString()
                                                        : QString::fromStdString(to_string(state_of(a.h()).reminder_notices[0].task)));
             },
             {{text, "有2项待办任务"}}, {{QAccessible::AlertMessage, "提醒：晨跑（12:30）"}}},
            {"a week without a day", three_tasks(),
             [](OnDisk& a) {
                 schedule_editor(qml::ScheduleKind::Weekly)(a);
                 a.h().controller().scheduleDraft()->toggleWeekday(0);
             },
             {{text, "请至少选择一天"}}, {{text, "自定义："}}},
        };
        for (const Screen& screen : screens) {
            OnDisk app(screen.tasks);
            QVERIFY2(app.start(), screen.what);
            if (screen.show) screen.show(app);
            if (QTest::currentTestFailed()) QFAIL(screen.what);
            // Waits for the screen as it should be, then says what differs.
            const auto as_expected = [&screen](const QList<Node>& nodes) {
                const auto listed = [&nodes](const Read& r) { return reads(nodes, r.role, QString::fromUtf8(r.name)); };
                return std::all_of(screen.shown.begin(), screen.shown.end(), listed) &&
                       std::none_of(screen.hidden.begin(), screen.hidden.end(), listed);
            };
            (void)QTest::qWaitFor([&] { return as_expected(tree(app.h())); }, 5000);
            const QList<Node> nodes = tree(app.h());
            expect_only_shown_and_named(nodes);
            if (QTest::currentTestFailed()) QFAIL(screen.what);
            for (const Read& r : screen.shown) {
                const QString what = QStringLiteral("%1: %2 not read").arg(screen.what, QString::fromUtf8(r.name));
                QVERIFY2(reads(nodes, r.role, QString::fromUtf8(r.name)), qPrintable(what));
            }
            for (const Read& r : screen.hidden) {
                const QString what = QStringLiteral("%1: %2 read").arg(screen.what, QString::fromUtf8(r.name));
                QVERIFY2(!reads(nodes, r.role, QString::fromUtf8(r.name)), qPrintable(what));
            }
        }
    }

    // While the list loads, the loading screen's text is what there is to read.
    void theLoadingScreenIsRead() {
        auto storage = std::make_shared<Storage>();
        storage->loaded = state_with({make_task("a")});
        storage->hold_load = true;
        Harness h(storage);
        const auto release = [&storage] {
            std::lock_guard lock(storage->mutex);
            storage->hold_load = false;
        };
        // The load ends before the window goes, whatever fails.
        const auto guard = qScopeGuard(release);
        QVERIFY(h.open());
        h.controller().start();
        QTRY_VERIFY(reads(tree(h), QAccessible::StaticText, QStringLiteral("Loading...")));
        expect_only_shown_and_named(tree(h));
        release();
        QTRY_VERIFY(reads(tree(h), QAccessible::StaticText, QStringLiteral("有1项待办任务")));
        QVERIFY(named(tree(h), QStringLiteral("Loading...")) == nullptr);
    }

    // The question asked in a window of its own is read out, and each answer
    // is given through its button's Press as by a click.
    void theQuestionWindowIsReadAndAnsweredByPress() {
        for (const bool open : {true, false}) {
            QTimer::singleShot(0, [open] {
                QQuickWindow* question = nullptr;
                QTRY_VERIFY((question = asked()) != nullptr);
                const QList<Node> nodes = tree(question);
                expect_only_shown_and_named(nodes);
                QVERIFY(reads(nodes, QAccessible::StaticText, QStringLiteral("这份列表似乎正在 OFFICE-PC 上使用。仍然打开？")));
                QCOMPARE(names(nodes, QAccessible::Button), (QStringList{"打开", "退出"}));
                QAccessibleInterface* button =
                    find_shown(QAccessible::queryAccessibleInterface(question), open ? QStringLiteral("打开") : QStringLiteral("退出"));
                QVERIFY(button != nullptr && button->actionInterface() != nullptr);
                button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            });
            // Should the press do nothing, the window is closed rather than
            // left waiting, and the test fails.
            bool closed = false;
            QTimer fallback;
            fallback.setSingleShot(true);
            QObject::connect(&fallback, &QTimer::timeout, [&closed] {
                closed = true;
                if (QQuickWindow* question = asked()) question->close();
            });
            fallback.start(10000);
            QCOMPARE(ask_to_open_locked_list(QStringLiteral("OFFICE-PC")), open);
            QVERIFY(!closed);
            if (QTest::currentTestFailed()) return;
        }
    }

    // A save that fails puts a notice in the tree as an alert, which screen
    // readers announce when it appears.
    void theSaveProblemIsAnAlert() {
        auto storage = std::make_shared<Storage>();
        storage->loaded = state_with({make_task("a")});
        storage->next_result = SaveError{SaveError::File, "磁盘已满"};
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        for (const Node& n : tree(h)) QVERIFY(n.role != QAccessible::AlertMessage);
        h.type(QStringLiteral("x"));
        QTRY_VERIFY(shown(h.item("saveProblem")));
        const QString problem = h.item("saveProblem")->property("text").toString();
        QVERIFY(problem.contains(QStringLiteral("磁盘已满")));
        QCOMPARE(names(tree(h), QAccessible::AlertMessage), QStringList{problem});
    }

    // A screen reader presses a control through its action, as a click
    // would: Press on buttons and filters, Toggle on check boxes and
    // toggles, Increase and Decrease on the number pickers. The window
    // changes as after the click, the control's state follows, and a change
    // of the list reaches the file.
    void everyControlsActionDoesWhatAClickDoes() {
        const Action press = &QAccessibleActionInterface::pressAction;
        const Action toggle = &QAccessibleActionInterface::toggleAction;
        const Action increase = &QAccessibleActionInterface::increaseAction;
        const Action decrease = &QAccessibleActionInterface::decreaseAction;

        const auto editing = [](int row) {
            return [row](OnDisk& a) {
                a.h().controller().edit(row);
                QTRY_VERIFY(shown(a.h().item("taskEditor")));
            };
        };
        const auto theme_dialog = [](OnDisk& a) {
            a.h().controller().openThemeDialog();
            QTRY_VERIFY(shown(a.h().item("themeDialog")));
        };
        // The first save of the day copies the list as it was; a delete then
        // makes it differ from that copy.
        const auto a_copy_to_restore = [](OnDisk& a) {
            a.h().controller().deleteTask(0);
            QTRY_VERIFY(a.holds([](const SavedState& s) { return s.tasks.size() == 2; }));
            a.h().controller().openThemeDialog();
            QTRY_VERIFY(shown(a.h().item("restoreButton")));
        };
        const auto restore_asked = [a_copy_to_restore](OnDisk& a) {
            a_copy_to_restore(a);
            a.h().controller().restoreBackup(0);
            QTRY_VERIFY(shown(a.h().item("restoreQuestion")));
        };
        const auto screen_is = [](qml::AppScreen::Value screen) {
            return [screen](OnDisk& a) { return a.h().controller().screen() == screen; };
        };
        // The filter chosen, and its button read as pressed.
        const auto filter_is = [](qml::Filter::Value filter) {
            return [filter](OnDisk& a) {
                const QString name = Controller::filterOptions().at(filter).toMap().value("name").toString();
                return a.h().controller().filter() == filter && checked_in_tree(a.h(), name);
            };
        };
        // The row editor shown, on the task at `row`.
        const auto editor_on = [](int row) {
            return [row](OnDisk& a) {
                QQuickItem* editor = a.h().item("taskEditor");
                return shown(editor) && editor->property("taskIndex").toInt() == row;
            };
        };
        const auto draft = [](OnDisk& a) -> ScheduleDraft& { return *a.h().controller().scheduleDraft(); };
        const auto order = [](std::vector<std::string> descriptions) {
            return [descriptions](const SavedState& s) {
                std::vector<std::string> out;
                for (const Task& t : s.tasks) out.push_back(t.description);
                return out == descriptions;
            };
        };

        struct Case {
            const char* name;  // what a screen reader calls the control
            Action action;
            std::function<void(OnDisk&)> before;  // brings the control up
            std::function<bool(OnDisk&)> shows;  // the window as a click leaves it
            std::function<bool(const SavedState&)> saved;  // the file after it; none when a click saves nothing
        };
        const Case cases[] = {
            // The main screen.
            {"捐赠支持", press, {}, screen_is(qml::AppScreen::Donation), {}},
            {"主题设置", press, {}, screen_is(qml::AppScreen::Theme), {}},
            {"待办", press, {}, filter_is(qml::Filter::Active),
             [](const SavedState& s) { return s.filter == Filter::Active; }},
            {"已完成", press, {}, filter_is(qml::Filter::Completed),
             [](const SavedState& s) { return s.filter == Filter::Completed; }},
            {"已完成", toggle, {}, filter_is(qml::Filter::Completed),
             [](const SavedState& s) { return s.filter == Filter::Completed; }},
            {"所有任务", press, [](OnDisk& a) { a.h().controller().changeFilter(qml::Filter::Active); },
             filter_is(qml::Filter::All), [](const SavedState& s) { return s.filter == Filter::All; }},
            {"编辑第 2 项", press, {}, editor_on(1), {}},
            {"第 1 项：晨跑", toggle, {}, [](OnDisk& a) { return checked_in_tree(a.h(), "第 1 项：晨跑"); },
             [](const SavedState& s) { return s.tasks[0].completed; }},
            {"第 1 项：晨跑", press, {}, [](OnDisk& a) { return checked_in_tree(a.h(), "第 1 项：晨跑"); },
             [](const SavedState& s) { return s.tasks[0].completed; }},
            {"第 3 项：读书", toggle, {},
             [](OnDisk& a) {
                 QAccessibleInterface* box = control(a.h(), "第 3 项：读书");
                 return box != nullptr && !box->state().checked;
             },
             [](const SavedState& s) { return !s.tasks[2].completed; }},
            {"撤销", press,
             [](OnDisk& a) {
                 a.h().controller().deleteTask(1);
                 QTRY_VERIFY(shown(a.h().item("undoButton")));
             },
             [](OnDisk& a) { return a.h().labels().size() == 3 && !shown(a.h().item("undoButton")); },
             order({"晨跑", "买牛奶", "读书"})},
            {"查看另存的版本", press,
             [](OnDisk& a) {
                 a.write_from_outside({make_task("别处写的")});
                 a.h().controller().changeInput("x");
                 QTRY_VERIFY(shown(a.h().item("viewOutsideButton")));
             },
             screen_is(qml::AppScreen::Theme), {}},
            // A row being edited.
            {"上移", press, editing(1), editor_on(0),
             order({"买牛奶", "晨跑", "读书"})},
            {"下移", press, editing(1), editor_on(2),
             order({"晨跑", "读书", "买牛奶"})},
            {"删除", press, editing(1), [](OnDisk& a) { return a.h().labels().size() == 2; }, order({"晨跑", "读书"})},
            {"确认", press, editing(1), [](OnDisk& a) { return !shown(a.h().item("taskEditor")); }, {}},
            {"重复：每天", press, editing(1), screen_is(qml::AppScreen::ScheduleEditor), {}},
            {"提醒", press, editing(0), [](OnDisk& a) { return shown(a.h().item("reminderChoice")); }, {}},
            // The time choice: its pickers, 确定, 不提醒 and 取消.
            {"0 时", increase, open_time_choice,
             [](OnDisk& a) { return control(a.h(), "1 时") != nullptr && a.h().item("reminderTyped")->property("text").toString() == QStringLiteral("1:00"); },
             {}},
            {"00 分", decrease, open_time_choice,
             [](OnDisk& a) { return control(a.h(), "59 分") != nullptr && a.h().item("reminderTyped")->property("text").toString() == QStringLiteral("0:59"); },
             {}},
            {"确定", press, open_time_choice, [](OnDisk& a) { return !shown(a.h().item("reminderChoice")); },
             [](const SavedState& s) { return reminder_time(s.tasks[0]) == TimeOfDay{0, 0, 0, 0}; }},
            {"不提醒", press,
             [](OnDisk& a) {
                 a.h().controller().chooseReminder(0, 21, 0);
                 QTRY_VERIFY(a.holds([](const SavedState& s) { return s.tasks[0].reminder; }));
                 open_time_choice(a);
             },
             [](OnDisk& a) { return !shown(a.h().item("reminderChoice")); },
             [](const SavedState& s) { return !s.tasks[0].reminder; }},
            {"取消", press, open_time_choice,
             [](OnDisk& a) { return !shown(a.h().item("reminderChoice")) && !state_of(a.h()).tasks[0].reminder; }, {}},
            // The reminder notice.
            {"完成", press, reminder_fired, [](OnDisk& a) { return !shown(a.h().item("reminderNotices")); },
             [](const SavedState& s) { return s.tasks[0].completed; }},
            {"稍后提醒", press, reminder_fired,
             [](OnDisk& a) { return !shown(a.h().item("reminderNotices")) && !state_of(a.h()).tasks[0].completed; }, {}},
            {"关闭", press, reminder_fired,
             [](OnDisk& a) { return !shown(a.h().item("reminderNotices")) && !state_of(a.h()).tasks[0].completed; }, {}},
            // The theme dialog: a theme from its menu, a copy restored, 确定.
            {"锈色", press,
             [theme_dialog](OnDisk& a) {
                 theme_dialog(a);
                 a.h().press(Qt::Key_Down);
                 QTRY_VERIFY(shown(a.h().item(QStringLiteral("themeOption%1").arg(qml::AppTheme::Ferra))));
             },
             [](OnDisk& a) { return a.h().controller().themeName() == "锈色"; },
             [](const SavedState& s) { return s.selected_theme == AppTheme::Ferra; }},
            {"恢复2026 年 12 月 14 日的备份", press, a_copy_to_restore,
             [](OnDisk& a) { return shown(a.h().item("restoreQuestion")); }, {}},
            {"取消", press, restore_asked,
             [](OnDisk& a) { return !shown(a.h().item("restoreQuestion")) && shown(a.h().item("themeDialog")); },
             {}},
            {"恢复", press, restore_asked, screen_is(qml::AppScreen::Main), order({"晨跑", "买牛奶", "读书"})},
            {"确定", press, theme_dialog, screen_is(qml::AppScreen::Main), {}},
            // The donation dialog.
            {"确定", press, [](OnDisk& a) { a.h().controller().openDonationDialog(); }, screen_is(qml::AppScreen::Main), {}},
            // The schedule editor: its options, its pickers, 确定 and 取消.
            {"每周", press, schedule_editor(qml::ScheduleKind::Daily),
             [draft](OnDisk& a) { return draft(a).kind() == qml::ScheduleKind::Weekly && checked_in_tree(a.h(), "每周"); },
             {}},
            {"每年", toggle, schedule_editor(qml::ScheduleKind::Daily),
             [draft](OnDisk& a) { return draft(a).kind() == qml::ScheduleKind::Yearly && checked_in_tree(a.h(), "每年"); },
             {}},
            {"周二", press, schedule_editor(qml::ScheduleKind::Weekly),
             [draft](OnDisk& a) { return draft(a).weekdays().value(1) && checked_in_tree(a.h(), "周二"); }, {}},
            {"9 日", toggle, schedule_editor(qml::ScheduleKind::Monthly),
             [draft](OnDisk& a) { return draft(a).monthDays().value(8) && checked_in_tree(a.h(), "9 日"); }, {}},
            {"按法定节假日调休", toggle, schedule_editor(qml::ScheduleKind::Weekdays),
             [draft](OnDisk& a) { return draft(a).official() && checked_in_tree(a.h(), "按法定节假日调休"); }, {}},
            {"农历", press, schedule_editor(qml::ScheduleKind::Yearly),
             [draft](OnDisk& a) { return draft(a).lunar() && checked_in_tree(a.h(), "农历"); }, {}},
            {"3 月", increase, yearly_on(false, 3, 1),
             [draft](OnDisk& a) { return draft(a).month() == 4 && control(a.h(), "4 月") != nullptr; }, {}},
            {"1 日", decrease, yearly_on(false, 3, 1),
             [draft](OnDisk& a) { return draft(a).day() == 31 && control(a.h(), "31 日") != nullptr; }, {}},
            {"八月", increase, yearly_on(true, 8, 15),
             [draft](OnDisk& a) { return draft(a).lunarMonth() == 9 && control(a.h(), "九月") != nullptr; }, {}},
            {"十五", decrease, yearly_on(true, 8, 15),
             [draft](OnDisk& a) { return draft(a).lunarDay() == 14 && control(a.h(), "十四") != nullptr; }, {}},
            {"确定", press, schedule_editor(qml::ScheduleKind::Weekly), screen_is(qml::AppScreen::Main),
             [](const SavedState& s) {
                 return schedule_of(s.tasks[0], 2026) == Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0}};
             }},
            {"取消", press, schedule_editor(qml::ScheduleKind::Weekly),
             [](OnDisk& a) {
                 return a.h().controller().screen() == qml::AppScreen::Main &&
                        schedule_of(state_of(a.h()).tasks[0], 2026).kind == ScheduleKind::Daily;
             },
             {}},
        };
        for (const Case& c : cases) {
            const QString name = QString::fromUtf8(c.name);
            const QString what = name + QLatin1Char(' ') + c.action();
            OnDisk app(three_tasks());
            QVERIFY2(app.start(), qPrintable(what));
            QTRY_VERIFY(!app.h().labels().isEmpty());
            if (c.before) c.before(app);
            if (QTest::currentTestFailed()) QFAIL(qPrintable("could not bring up " + what));
            QAccessibleInterface* at = control(app.h(), name);
            QVERIFY2(at != nullptr && at->actionInterface() != nullptr, qPrintable(what));
            QVERIFY2(at->actionInterface()->actionNames().contains(c.action()), qPrintable(what));
            at->actionInterface()->doAction(c.action());
            QTRY_VERIFY2(c.shows(app), qPrintable(what));
            if (c.saved) QTRY_VERIFY2(app.holds(c.saved), qPrintable(what));
        }
    }

    // Every control a screen reader can act on offers what its kind calls
    // for, and SetFocus, wherever offered, gives it the keyboard: on each
    // screen and in each form of the schedule editor.
    void setFocusWhereverOffered() {
        const auto& press = QAccessibleActionInterface::pressAction();
        const auto& toggle = QAccessibleActionInterface::toggleAction();
        const auto& set_focus = QAccessibleActionInterface::setFocusAction();
        auto h = started_with({make_task("晨跑"), make_task("读书", true)});
        QVERIFY(h);
        QTRY_VERIFY(!h->labels().isEmpty());
        h->controller().deleteTask(1);
        QTRY_VERIFY(shown(h->item("undoButton")));
        h->controller().chooseReminder(0, 12, 30);
        h->controller().dispatch(msg::ClockChecked{fixed_now() + std::chrono::minutes{31}});
        QTRY_VERIFY(shown(h->item("reminderNotices")));

        const std::function<void()> screens[] = {
            [] {},
            [&] { h->controller().edit(0); },
            [&] { h->click(h->item("reminderButton")); },
            [&] {
                h->click(h->item("reminderCancelButton"));
                h->controller().openThemeDialog();
            },
            [&] {
                h->controller().closeThemeDialog();
                h->controller().openDonationDialog();
            },
            [&] {
                h->controller().closeDonationDialog();
                h->controller().openScheduleEditor(0);
            },
            [&] { h->controller().scheduleDraft()->choose(qml::ScheduleKind::Weekdays); },
            [&] { h->controller().scheduleDraft()->choose(qml::ScheduleKind::Weekly); },
            [&] { h->controller().scheduleDraft()->choose(qml::ScheduleKind::Monthly); },
            [&] { h->controller().scheduleDraft()->choose(qml::ScheduleKind::Yearly); },
            [&] { h->controller().scheduleDraft()->setLunar(true); },
        };
        int focused = 0;
        for (const auto& show : screens) {
            show();
            QCoreApplication::processEvents();
            QList<QObject*> objects;
            actionable(QAccessible::queryAccessibleInterface(h->window()), objects);
            for (QObject* object : objects) {
                QAccessibleInterface* at = QAccessible::queryAccessibleInterface(object);
                const QString what = QStringLiteral("role %1 \"%2\"").arg(at->role()).arg(at->text(QAccessible::Name));
                const QStringList actions = at->actionInterface()->actionNames();
                if (at->role() == QAccessible::Button) QVERIFY2(actions.contains(press), qPrintable(what));
                if (at->role() == QAccessible::CheckBox) QVERIFY2(actions.contains(toggle), qPrintable(what));
                if (at->state().checkable) QVERIFY2(actions.contains(toggle), qPrintable(what));
                if (at->role() == QAccessible::SpinBox) {
                    QVERIFY2(actions.contains(QAccessibleActionInterface::increaseAction()), qPrintable(what));
                    QVERIFY2(actions.contains(QAccessibleActionInterface::decreaseAction()), qPrintable(what));
                }
                if (!actions.contains(set_focus)) continue;
                at->actionInterface()->doAction(set_focus);
                QTRY_VERIFY2(at->state().focused, qPrintable(what));
                QVERIFY2(h->focused() == object, qPrintable(what));
                ++focused;
            }
        }
        QVERIFY(focused > 0);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
