#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

#include "core/saved_state.hpp"

class QQuickWindow;

namespace nabri {

class Controller;

// The QML side of the program: the engine, the picture provider and the one
// window, bound to a controller. Used by the entry point and the UI tests.
class Shell {
public:
    explicit Shell(Controller& controller);

    // Creates the window; on failure returns false and leaves the reason in error().
    bool open();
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
    bool closed_with_save_ = false;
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
