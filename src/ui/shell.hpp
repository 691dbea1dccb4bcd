#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "core/saved_state.hpp"

class QQuickWindow;

namespace nabri {

class Controller;
class Tray;

// The QML side of the program: the engine, the picture provider and the one
// window, bound to a controller. Used by the entry point and the UI tests.
class Shell {
public:
    explicit Shell(Controller& controller);

    // Creates the window, shown or not; on failure returns false and leaves
    // the reason in error().
    bool open(bool shown = true);
    // The real exit, from wherever the window is: the window closes as when
    // closing ends the program (the last write, the question while it
    // fails), hidden or not.
    void quit();
    // The tray icon's part: a click or "显示窗口" brings the window up,
    // "退出" is quit(), the controller's notes go out through it. Closing
    // the window hides it instead when the setting asks for that and
    // `can_hide` says it can be brought back (the icon is there). Without a
    // tray closing always ends the program.
    void use_tray(Tray& tray, std::function<bool()> can_hide);
    QQuickWindow* window() const { return window_; }
    QQmlApplicationEngine& engine() { return engine_; }
    const QString& error() const { return error_; }
    // Whether closing the window has already written the list, asking while
    // the write failed: the person has had their say.
    bool closed_with_save() const { return closed_with_save_; }

private:
    Controller& controller_;
    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
    QString error_;
    std::unique_ptr<QObject> close_guard_;
    std::function<bool()> can_hide_;
    bool quitting_ = false;
    bool closed_with_save_ = false;

    // Writes the list before the end, asking while that fails; once.
    void save_before_close();
};

// Application-wide settings made before any window exists: the default text
// size and the icon font.
void prepare_application();

// Asks whether to open a list whose lock is held by `computer` (as the lock
// names it; empty when it names none), which did not answer; true for "打开".
// Waits for the answer in a window of its own.
bool ask_to_open_locked_list(const QString& computer);

// After Controller::flushOnExit has given `outcome`: while the write fails,
// asks "列表无法保存：<reason>" with 重试 (the default, which writes again)
// and 仍然退出. Closing the window asks before it closes, so the window stays
// up behind the question.
void save_before_exit(Controller& controller, SaveResult outcome);

}  // namespace nabri
