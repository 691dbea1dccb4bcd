// Closing the window with a tray icon to come back from, and the tray's own
// menu: the real window, the real tray object and its menu, the list in
// memory. Under the offscreen platform (and a bare X server) the system has
// no notification area, so whether the icon is there is handed in.

#include <QAction>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include "ui/tray.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

struct Kept {
    std::vector<WindowSettings> settings;  // each write of settings.json
};

// A window over a list with one task, the window settings written to `kept`.
std::unique_ptr<Harness> window_with(const std::shared_ptr<Storage>& storage, const std::shared_ptr<Kept>& kept,
                                     WindowSettings settings) {
    storage->loaded = state_with({make_task("吃药")});
    ShellServices services = services_for(storage);
    services.prepare = [settings] {
        StartupEnvironment environment;
        environment.window = settings;
        return environment;
    };
    services.save_window_settings = [kept](const WindowSettings& s) -> SaveResult {
        kept->settings.push_back(s);
        return std::nullopt;
    };
    auto h = std::make_unique<Harness>(std::move(services));
    if (!h->open() || !h->start()) return nullptr;
    return h;
}

QAction* menu_action(Tray& tray, const char* name) {
    for (QAction* action : tray.menu().actions()) {
        if (action->objectName() == QLatin1String(name)) return action;
    }
    return nullptr;
}

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void theMenuOffersTheWindowAndTheExit() {
        Tray tray;
        const QList<QAction*> actions = tray.menu().actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("显示窗口"));
        QCOMPARE(actions[1]->text(), QStringLiteral("退出"));
    }

    // With the setting on and an icon to come back from, closing hides the
    // window and the program goes on: nothing is written as at an exit, and
    // a change made later is saved as usual. The note comes the first time only.
    void closingHidesTheWindowAndTheFirstTimeSaysSo() {
        auto storage = std::make_shared<Storage>();
        auto kept = std::make_shared<Kept>();
        auto h = window_with(storage, kept, WindowSettings{true, false});
        QVERIFY(h);
        Tray tray;
        h->shell().use_tray(tray, [] { return true; });
        QSignalSpy notes(&h->controller(), &Controller::trayMessage);
        QSignalSpy last_closed(qApp, &QGuiApplication::lastWindowClosed);
        QVERIFY(h->controller().closeToTray());

        h->window()->close();
        QVERIFY(!h->window()->isVisible());
        QVERIFY(!h->shell().closed_with_save());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0][1].toString(), QStringLiteral("Nabri 仍在运行，可从托盘图标打开"));
        // Recorded, so that another run does not say it again.
        QCOMPARE(kept->settings.size(), std::size_t{1});
        QCOMPARE(kept->settings.back(), (WindowSettings{true, true}));

        // The icon brings it back, and the list goes on being saved in the background.
        emit tray.windowRequested();
        QTRY_VERIFY(h->window()->isVisible());
        h->controller().changeInput("还在运行");
        QTRY_VERIFY(storage->last_save_is([](const SavedState& s) { return s.input_value == "还在运行"; }));

        h->window()->close();
        QVERIFY(!h->window()->isVisible());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(last_closed.size(), 0);
    }

    // "退出" from the tray is the exit: with the window hidden, the last
    // change is written at once and the window does not come back.
    void quittingFromTheTrayWritesTheLastChange() {
        for (const bool hidden : {true, false}) {
            auto storage = std::make_shared<Storage>();
            auto kept = std::make_shared<Kept>();
            auto h = window_with(storage, kept, WindowSettings{true, true});
            QVERIFY(h);
            Tray tray;
            h->shell().use_tray(tray, [] { return true; });
            if (hidden) h->window()->close();
            QCOMPARE(h->window()->isVisible(), !hidden);
            h->controller().changeInput("最后一句");
            menu_action(tray, "trayQuit")->trigger();
            QVERIFY(h->shell().closed_with_save());
            QVERIFY(!h->window()->isVisible());
            QVERIFY(storage->last_save_is([](const SavedState& s) { return s.input_value == "最后一句"; }));
        }
    }

    // Started in the tray (--minimized): no window until the icon asks for
    // it; and "退出" before it was ever shown still makes the last write.
    void startedInTheTrayShowsNoWindowUntilAsked() {
        for (const bool asked : {true, false}) {
            auto storage = std::make_shared<Storage>();
            storage->loaded = state_with({make_task("吃药")});
            Controller controller(services_for(storage));
            Shell shell(controller);
            QVERIFY(shell.open(false));
            controller.start();
            QTRY_VERIFY(!controller.loading());
            QVERIFY(!shell.window()->isVisible());
            Tray tray;
            shell.use_tray(tray, [] { return true; });
            if (asked) {
                menu_action(tray, "trayShowWindow")->trigger();
                QTRY_VERIFY(shell.window()->isVisible());
            } else {
                controller.changeInput("没打开过");
                menu_action(tray, "trayQuit")->trigger();
                QVERIFY(shell.closed_with_save());
                QVERIFY(storage->last_save_is([](const SavedState& s) { return s.input_value == "没打开过"; }));
            }
        }
    }

    // Closing ends the program as it always did when the person did not ask
    // for the tray, and when there is no icon to come back from.
    void withoutTheSettingOrTheIconClosingExits() {
        struct Case {
            std::optional<bool> close_to_tray;
            bool icon;
        };
        for (const Case& c : {Case{std::nullopt, true}, Case{false, true}, Case{true, false}}) {
            auto storage = std::make_shared<Storage>();
            auto kept = std::make_shared<Kept>();
            auto h = window_with(storage, kept, WindowSettings{c.close_to_tray, false});
            QVERIFY(h);
            Tray tray;
            h->shell().use_tray(tray, [icon = c.icon] { return icon; });
            QSignalSpy notes(&h->controller(), &Controller::trayMessage);
            h->controller().changeInput("关了");
            h->window()->close();
            QVERIFY(h->shell().closed_with_save());
            QVERIFY(!h->window()->isVisible());
            QVERIFY(storage->last_save_is([](const SavedState& s) { return s.input_value == "关了"; }));
            QCOMPARE(notes.size(), 0);
            QVERIFY(kept->settings.empty());
        }
    }

    // The cog dialog's check box: Space flips the setting, which is written
    // beside the list, and the box follows.
    void theCheckBoxChoosesAndIsKept() {
        auto storage = std::make_shared<Storage>();
        auto kept = std::make_shared<Kept>();
        auto h = window_with(storage, kept, WindowSettings{});
        QVERIFY(h);
        QVERIFY(!h->controller().closeToTray());
        h->controller().openThemeDialog();
        QQuickItem* box = h->item(QStringLiteral("closeToTrayOption"));
        QVERIFY(box != nullptr);
        QTRY_VERIFY(shown(box));
        QVERIFY(!box->property("checked").toBool());
        box->forceActiveFocus(Qt::TabFocusReason);
        h->press(Qt::Key_Space);
        QTRY_VERIFY(h->controller().closeToTray());
        QVERIFY(box->property("checked").toBool());
        QCOMPARE(kept->settings.back(), (WindowSettings{true, false}));
        h->press(Qt::Key_Space);
        QTRY_VERIFY(!h->controller().closeToTray());
        QCOMPARE(kept->settings.back(), (WindowSettings{false, false}));
    }
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
