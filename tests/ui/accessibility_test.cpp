// What a screen reader is told: the window's accessibility tree, as Qt hands
// it to UI Automation and AT-SPI, walked in-process.

#include <QAccessible>

#include "core/schedule.hpp"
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

QList<Node> tree(Harness& h) {
    QCoreApplication::processEvents();
    QList<Node> out;
    collect(QAccessible::queryAccessibleInterface(h.window()), out);
    return out;
}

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

// Every control says what it is, and nothing hidden is listed.
void expect_only_shown_and_named(const QList<Node>& nodes) {
    for (const Node& n : nodes) {
        const QString what = QStringLiteral("role %1 \"%2\"").arg(n.role).arg(n.name);
        QVERIFY2(!n.state.invisible, qPrintable("hidden but listed: " + what));
        if (n.role == QAccessible::Button || n.role == QAccessible::CheckBox || n.role == QAccessible::EditableText)
            QVERIFY2(!n.name.isEmpty(), qPrintable("no name: " + what));
    }
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QAccessible::setActive(true); }

    void mainScreenNamesEveryControlAndItsState() {
        Task milk = make_task("买牛奶");
        assign_schedule({.kind = ScheduleKind::Monthly, .month_days = {1, 15}}, milk, 2026);
        auto h = started_with({milk, make_task("跑步", true)});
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
                 (QStringList{"捐赠支持", "主题设置", "所有任务", "待办", "已完成", "编辑第 1 项", "编辑第 2 项"}));

        const Node* first = named(nodes, QStringLiteral("第 1 项：买牛奶"));
        const Node* second = named(nodes, QStringLiteral("第 2 项：跑步"));
        QVERIFY(first != nullptr && second != nullptr);
        QCOMPARE(first->role, QAccessible::CheckBox);
        QVERIFY(!first->state.checked);
        QVERIFY(second->state.checked);
        QCOMPARE(first->description, QStringLiteral("每月 1、15 日"));
        QCOMPARE(second->description, QString());

        // The filters are toggles; the current one is pressed.
        for (const auto& [name, on] : {std::pair{"所有任务", true}, std::pair{"待办", false}, std::pair{"已完成", false}}) {
            const Node* filter = named(nodes, QString::fromUtf8(name));
            QVERIFY(filter->state.checkable);
            QCOMPARE(bool(filter->state.checked), on);
        }
        QVERIFY(names(nodes, QAccessible::StaticText).contains(QStringLiteral("有1项待办任务")));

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
        };
        const Dialog dialogs[] = {
            {[&] { h->controller().openThemeDialog(); }, {"主题", "确定"}},
            {[&] { h->controller().openDonationDialog(); }, {"确定"}},
            {[&] { h->controller().openScheduleEditor(0); }, {"每天", "每年", "不重复"}},
        };
        for (const Dialog& d : dialogs) {
            d.open();
            QCoreApplication::processEvents();
            nodes = tree(*h);
            expect_only_shown_and_named(nodes);
            for (const QString& name : d.controls) QVERIFY2(named(nodes, name) != nullptr, qPrintable(name));
            QVERIFY(named(nodes, QStringLiteral("新任务")) == nullptr);
            QVERIFY(named(nodes, QStringLiteral("第 1 项")) == nullptr);
            h->press(Qt::Key_Escape);
            QTRY_COMPARE(h->controller().screen(), qml::AppScreen::Main);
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
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
