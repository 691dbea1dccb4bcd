#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "core/app.hpp"
#include "ui/qml_enums.hpp"
#include "ui/schedule_draft.hpp"
#include "ui/shown_property.hpp"
#include "ui/task_list_model.hpp"

namespace nabri {

// What the window needs from the world beyond the core: where the saved state
// comes from and goes to, and where start-up problems are reported.
struct ShellServices {
    Services core;
    std::function<StartupEnvironment()> prepare;           // runs on a worker thread, before the load
    std::function<LoadResult()> load;                       // runs on a worker thread
    std::function<SaveResult(const SavedState&)> save;      // runs on a worker thread
    std::function<void(const std::string&)> report;        // one line on standard error
    std::chrono::milliseconds pause_after_save{500};
    // How often the wall clock is read for a new day. A timer of its own would
    // not do: the monotonic clock stops while the computer sleeps.
    std::chrono::milliseconds clock_check_interval{30'000};
};

// Owns the application and is the only way QML changes it: every invokable
// builds one message and runs update; properties are read-only views of the
// state that notify only on a real change; effects come back as signals
// (focus requests) or background work (saves).
class Controller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application")

    // Views of the state, each notifying only on a real change.
    NABRI_SHOWN_PROPERTY(bool, loading)
    NABRI_SHOWN_PROPERTY(QString, title)
    NABRI_SHOWN_PROPERTY(nabri::qml::AppTheme::Value, theme)
    NABRI_SHOWN_PROPERTY(QString, inputValue)
    NABRI_SHOWN_PROPERTY(QString, saveProblem)
    NABRI_SHOWN_PROPERTY(nabri::qml::Filter::Value, filter)
    NABRI_SHOWN_PROPERTY(QString, countText)
    // Which screen fills the window.
    NABRI_SHOWN_PROPERTY(nabri::qml::AppScreen::Value, screen)
    NABRI_SHOWN_PROPERTY(QUrl, firstPicture)
    NABRI_SHOWN_PROPERTY(QUrl, secondPicture)

    // Follow the theme and the filter.
    Q_PROPERTY(QString themeName READ themeName NOTIFY themeChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme NOTIFY themeChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY filterChanged)
    // The choices, in the order they are offered: each is {value, name}.
    Q_PROPERTY(QVariantList themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(QVariantList filterOptions READ filterOptions CONSTANT)
    // What the open schedule editor shows.
    Q_PROPERTY(nabri::ScheduleDraft* scheduleDraft READ scheduleDraft CONSTANT)
    Q_PROPERTY(nabri::TaskListModel* tasks READ tasks CONSTANT)

public:
    explicit Controller(ShellServices services, QObject* parent = nullptr);
    ~Controller() override;

    // Starts the background load; its result arrives as Loaded.
    void start();

    // Before exit: lets a running save finish, however long it takes, then
    // writes what it did not cover (msg::Exit), so nothing typed is lost. A
    // failure of that last write is reported, and returned for the caller to
    // ask about; calling this again tries the write again.
    SaveResult flushOnExit();

    QString themeName() const;
    bool darkTheme() const { return is_dark(qml::to_core(theme_)); }
    QString emptyMessage() const;
    static QVariantList themeOptions();
    static QVariantList filterOptions();
    ScheduleDraft* scheduleDraft() { return &draft_; }
    TaskListModel* tasks() { return &model_; }
    const Application& application() const { return app_; }

    Q_INVOKABLE void changeInput(const QString& text);
    Q_INVOKABLE void createTask();
    Q_INVOKABLE void changeFilter(nabri::qml::Filter::Value filter);
    Q_INVOKABLE void selectTheme(nabri::qml::AppTheme::Value theme);
    Q_INVOKABLE void openThemeDialog();
    Q_INVOKABLE void closeThemeDialog();
    Q_INVOKABLE void openDonationDialog();
    Q_INVOKABLE void closeDonationDialog();
    Q_INVOKABLE void toggleCompletion(int index, bool completed);
    Q_INVOKABLE void edit(int index);
    Q_INVOKABLE void editDescription(int index, const QString& text);
    Q_INVOKABLE void finishEditing(int index);
    Q_INVOKABLE void deleteTask(int index);
    Q_INVOKABLE void moveUp(int index);
    Q_INVOKABLE void moveDown(int index);
    Q_INVOKABLE void openScheduleEditor(int index);
    Q_INVOKABLE void closeScheduleEditor();
    // The editor's choice becomes the task's schedule; refused while the
    // choice cannot be confirmed.
    Q_INVOKABLE void confirmSchedule();
    // Reads the wall clock: on a new day the tasks due since come back. Runs
    // on a timer, and should run when the window becomes active (after sleep).
    Q_INVOKABLE void checkClock();

    // Runs one message through update and applies the outcome.
    void dispatch(Message message);

signals:
    // The input named by `target` (and for a row editor, its task index)
    // takes the keyboard focus, and selects all of its text when asked.
    void focusRequested(nabri::qml::FocusTarget::Value target, int taskIndex, bool selectAll);

private:
    // Brings the properties and the rows in line with what update changed.
    void sync(const Changes& changes);
    void run(Effects effects);
    void request_focus(const FocusTarget& target, bool select_all);
    void start_save(SavedState snapshot);
    // Writes at once, on this thread, and sends the outcome as Saved.
    void save_now(const SavedState& snapshot);
    // Sends the outcome of the save that last ended, unless it has been sent.
    void deliver_finished_save();
    void task_message(int index, TaskMessage message);
    CivilDate today() const;

    ShellServices services_;
    Application app_ = Loading{};
    TaskListModel model_;
    QThreadPool pool_;
    // The outcome of the save that last ended, until it is sent as Saved: set
    // by the worker, taken by whichever comes first of the (paced) delivery
    // and the exit.
    std::mutex finished_mutex_;
    std::optional<SaveResult> finished_save_;
    QTimer retry_timer_;  // one retry of a failed save waits at a time
    QTimer clock_timer_;
    bool exiting_ = false;  // flushOnExit has begun: every write is made at once
    ScheduleDraft draft_;
};

}  // namespace nabri
