#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "core/app.hpp"
#include "ui/schedule_draft.hpp"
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
};

// Owns the application and is the only way QML changes it: every invokable
// builds one message and runs update; properties are read-only views of the
// state that notify only on a real change; effects come back as signals
// (focus requests) or background work (saves).
class Controller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application")

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(QString themeName READ themeName NOTIFY themeChanged)
    Q_PROPERTY(QStringList themeNames READ themeNames CONSTANT)
    Q_PROPERTY(QStringList filterNames READ filterNames CONSTANT)
    Q_PROPERTY(QString inputValue READ inputValue NOTIFY inputValueChanged)
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)
    Q_PROPERTY(int filter READ filter NOTIFY filterChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY filterChanged)
    Q_PROPERTY(bool showThemeDialog READ showThemeDialog NOTIFY dialogsChanged)
    Q_PROPERTY(bool showDonationDialog READ showDonationDialog NOTIFY dialogsChanged)
    Q_PROPERTY(bool showScheduleEditor READ showScheduleEditor NOTIFY dialogsChanged)
    // The open schedule editor's choice: view state, reset each time it opens.
    Q_PROPERTY(nabri::ScheduleDraft* scheduleDraft READ scheduleDraft CONSTANT)
    Q_PROPERTY(QUrl firstPicture READ firstPicture NOTIFY picturesChanged)
    Q_PROPERTY(QUrl secondPicture READ secondPicture NOTIFY picturesChanged)
    Q_PROPERTY(nabri::TaskListModel* tasks READ tasks CONSTANT)

public:
    explicit Controller(ShellServices services, QObject* parent = nullptr);
    ~Controller() override;

    // Starts the background load; its result arrives as Loaded.
    void start();

    // Before exit: lets a running save finish, then writes what it did not
    // cover, so nothing typed is lost. Bounded by `budget`. A failure of that
    // last write is reported.
    void flushOnExit(std::chrono::milliseconds budget);

    bool loading() const;
    QString title() const { return title_; }
    int theme() const { return theme_; }
    QString themeName() const;
    QStringList themeNames() const;
    QStringList filterNames() const;
    QString inputValue() const { return input_value_; }
    QString saveProblem() const { return save_problem_; }
    int filter() const { return filter_; }
    QString countText() const { return count_text_; }
    QString emptyMessage() const;
    bool showThemeDialog() const { return show_theme_dialog_; }
    bool showDonationDialog() const { return show_donation_dialog_; }
    bool showScheduleEditor() const { return schedule_editor_ >= 0; }
    ScheduleDraft* scheduleDraft() { return &draft_; }
    QUrl firstPicture() const { return first_picture_; }
    QUrl secondPicture() const { return second_picture_; }
    TaskListModel* tasks() { return &model_; }
    const Application& application() const { return app_; }

    Q_INVOKABLE void changeInput(const QString& text);
    Q_INVOKABLE void createTask();
    Q_INVOKABLE void changeFilter(int filter);
    Q_INVOKABLE void selectTheme(int theme);
    Q_INVOKABLE void openThemeDialog();
    Q_INVOKABLE void closeThemeDialog();
    Q_INVOKABLE void openDonationDialog();
    Q_INVOKABLE void closeDonationDialog();
    Q_INVOKABLE void toggleCompletion(int index, bool completed);
    Q_INVOKABLE void edit(int index);
    Q_INVOKABLE void editDescription(int index, const QString& text);
    Q_INVOKABLE void finishEdition(int index);
    Q_INVOKABLE void deleteTask(int index);
    Q_INVOKABLE void moveUp(int index);
    Q_INVOKABLE void moveDown(int index);
    Q_INVOKABLE void openScheduleEditor(int index);
    Q_INVOKABLE void closeScheduleEditor();
    // Sends the draft as the task's new schedule; refused (nothing is sent)
    // while the draft is not acceptable.
    Q_INVOKABLE void confirmSchedule();

    // Runs one message through update and applies the outcome.
    void dispatch(Message message);

signals:
    void loadingChanged();
    void titleChanged();
    void themeChanged();
    void inputValueChanged();
    void saveProblemChanged();
    void filterChanged();
    void countTextChanged();
    void dialogsChanged();
    void picturesChanged();
    // The widget with this identifier ("new-task", "task-<i>") takes the
    // keyboard focus, and selects all of its text when asked.
    void focusRequested(const QString& widgetId, bool selectAll);
    void problemReported(const QString& text);

private:
    // Brings the properties and the rows in line with what update changed.
    void sync(const Changes& changes);
    void run(Effects effects);
    void start_save(SavedState snapshot);
    void task_message(int index, TaskMessage message);
    CivilDate today() const;

    ShellServices services_;
    Application app_ = Loading{};
    TaskListModel model_;
    QThreadPool pool_;
    // Set by the worker itself, so an exit that comes before the result is
    // delivered still knows the last write failed.
    std::atomic<bool> last_save_failed_{false};
    QTimer retry_timer_;  // one retry of a failed save waits at a time
    bool loading_shown_ = true;

    QString title_;
    int theme_ = 0;
    QString input_value_;
    QString save_problem_;
    int filter_ = 0;
    QString count_text_;
    bool show_theme_dialog_ = false;
    bool show_donation_dialog_ = false;
    int schedule_editor_ = -1;  // the task the schedule editor is open on
    ScheduleDraft draft_;
    QUrl first_picture_;
    QUrl second_picture_;
};

}  // namespace nabri
