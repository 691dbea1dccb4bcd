#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "ui/background_store.hpp"
#include "ui/qml_enums.hpp"
#include "ui/schedule_draft.hpp"
#include "ui/shown_property.hpp"
#include "ui/task_list_model.hpp"

namespace nabri {

// Owns the application and is the only way QML changes it: every invokable
// builds one message and runs update; properties are read-only views of the
// state that notify only on a real change; effects come back as signals
// (focus requests) or work for the background store (loads, saves, retries).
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
    // The undo notice: shown while a deleted task can be brought back; the
    // description is that of the one the button brings back.
    NABRI_SHOWN_PROPERTY(bool, canUndo)
    NABRI_SHOWN_PROPERTY(QString, undoDescription)
    // The reminders that fired and still stand, in the order they fired: each
    // is {task: the task's id, text: "提醒：吃药（21:00）"}.
    NABRI_SHOWN_PROPERTY(QVariantList, reminderNotices)
    // A save found the file changed by another program and kept that version.
    NABRI_SHOWN_PROPERTY(bool, outsideKept)
    // The theme dialog's copies, newest first, once read: each is {title,
    // contents, restorable}. While a restore is asked about, the question;
    // after one failed, why.
    NABRI_SHOWN_PROPERTY(bool, backupsListed)
    NABRI_SHOWN_PROPERTY(QVariantList, backups)
    NABRI_SHOWN_PROPERTY(QString, restoreQuestion)
    NABRI_SHOWN_PROPERTY(bool, restoring)
    NABRI_SHOWN_PROPERTY(QString, restoreProblem)
    NABRI_SHOWN_PROPERTY(nabri::qml::Filter::Value, filter)
    NABRI_SHOWN_PROPERTY(QString, countText)
    // Which screen fills the window.
    NABRI_SHOWN_PROPERTY(nabri::qml::AppScreen::Value, screen)
    // Syncing. The main screen's line (empty for a list that never syncs)
    // and whether it tells of a failure, which 重试 answers.
    NABRI_SHOWN_PROPERTY(QString, syncStatus)
    NABRI_SHOWN_PROPERTY(bool, syncFailed)
    // The 同步 section of the theme dialog: its step, the fields as the
    // section knows them, the line under its heading, the lists found (by
    // name), what went wrong, the fingerprint of a certificate that can be
    // trusted, and whether the address travels unencrypted.
    NABRI_SHOWN_PROPERTY(nabri::qml::SyncStep::Value, syncStep)
    NABRI_SHOWN_PROPERTY(QString, syncAddress)
    NABRI_SHOWN_PROPERTY(QString, syncUser)
    NABRI_SHOWN_PROPERTY(QString, syncNote)
    NABRI_SHOWN_PROPERTY(QStringList, syncLists)
    NABRI_SHOWN_PROPERTY(bool, syncCreating)
    NABRI_SHOWN_PROPERTY(QString, syncProblem)
    NABRI_SHOWN_PROPERTY(QString, syncFingerprint)
    NABRI_SHOWN_PROPERTY(bool, syncUnencrypted)
    // No credential store took the password: it lasts for this run.
    NABRI_SHOWN_PROPERTY(bool, syncPasswordUnstored)
    // The cog dialog's two settings about the window: closing it leaves the
    // program in the tray; the system starts the program at log-on.
    NABRI_SHOWN_PROPERTY(bool, closeToTray)
    NABRI_SHOWN_PROPERTY(bool, startWithComputer)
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
    // ask about; calling this again tries the write again. A failure is
    // reported once, however often the write is tried again (closing the
    // window and the quit that follows both flush).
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
    Q_INVOKABLE void undoDelete();
    // The 提醒 button's choice: the time, out of range does nothing; 不提醒.
    Q_INVOKABLE void chooseReminder(int index, int hour, int minute);
    Q_INVOKABLE void clearReminder(int index);
    // A time as typed into the choice, as minutes after midnight; -1 when it
    // is not a time.
    Q_INVOKABLE static int typedReminderTime(const QString& typed);
    // The reminder notice's buttons and the notification's actions, by the
    // task's id: 完成, 稍后提醒, 关闭. An id that is not one does nothing.
    Q_INVOKABLE void reminderDone(const QString& taskId);
    Q_INVOKABLE void snoozeReminder(const QString& taskId);
    Q_INVOKABLE void dismissReminder(const QString& taskId);
    // The theme dialog's copies: the question first, then the restore itself.
    Q_INVOKABLE void restoreBackup(int index);
    Q_INVOKABLE void cancelRestore();
    Q_INVOKABLE void confirmRestore();
    // Gives the keyboard to the new-task input, when what had it goes away.
    Q_INVOKABLE void focusNewTask() { request_focus(focus::NewTask{}, false); }
    Q_INVOKABLE void openScheduleEditor(int index);
    Q_INVOKABLE void closeScheduleEditor();
    // The editor's choice becomes the task's schedule; refused while the
    // choice cannot be confirmed.
    Q_INVOKABLE void confirmSchedule();
    // Reads the wall clock: on a new day the tasks due since come back. Runs
    // on a timer, and should run when the window becomes active (after sleep).
    Q_INVOKABLE void checkClock();

    // The 同步 section. The fields as typed; 连接, whose password goes to the
    // network side and nowhere else; a list found, by index; 新建列表;
    // 仍然信任此证书; 断开; 立即同步 (and 重试 on the main screen).
    Q_INVOKABLE void editSyncFields(const QString& address, const QString& user);
    Q_INVOKABLE void connectSync(const QString& address, const QString& user, const QString& password);
    Q_INVOKABLE void pickSyncList(int index);
    Q_INVOKABLE void createSyncList();
    Q_INVOKABLE void trustCertificate();
    Q_INVOKABLE void disconnectSync();
    Q_INVOKABLE void syncNow();

    // The cog dialog's check boxes.
    Q_INVOKABLE void chooseCloseToTray(bool on);
    Q_INVOKABLE void chooseStartWithComputer(bool on);
    // Closing hid the window in the tray.
    void windowHidden();
    // A reminder's notification was clicked: its row comes into view (the
    // whole list, if the filter hides it) with the keyboard on its check box.
    // Nothing while a dialog covers the list.
    void showTask(const Uuid& task);

    // Runs one message through update and applies the outcome.
    void dispatch(Message message);

signals:
    // The input named by `target` (and for a row editor, its task index)
    // takes the keyboard focus, and selects all of its text when asked.
    void focusRequested(nabri::qml::FocusTarget::Value target, int taskIndex, bool selectAll);
    // A note for the tray icon to show (a balloon on Windows, a desktop
    // notification elsewhere).
    void trayMessage(const QString& title, const QString& text);

private:
    // Brings the properties and the rows in line with what update changed.
    void sync(const Changes& changes);
    void run(Effects effects);
    void request_focus(const FocusTarget& target, bool select_all);
    void show_backup_dialog(const AppState& state);
    void show_sync(const AppState& state);
    void show_reminder_notices(const AppState& state);
    // Each kind goes straight into the message: GCC 12 at -O3 takes a
    // TaskMessage moved into it for unset (a false -Wmaybe-uninitialized).
    template <class Kind>
    void task_message(int index, Kind message) {
        if (index < 0) return;
        dispatch(msg::TaskChanged{static_cast<std::size_t>(index), TaskMessage{std::in_place_type<Kind>, std::move(message)}});
    }
    CivilDate today() const;

    ShellServices services_;
    Application app_ = Loading{};
    TaskListModel model_;
    BackgroundStore store_;
    QTimer clock_timer_;
    bool exiting_ = false;  // flushOnExit has begun: every write is made at once
    std::optional<std::string> exit_failure_reported_;  // the reason of the last failed exit write reported
    // Each wait for the undo notice's end carries the number it was started
    // with; a later delete changes the number, and the earlier wait then does nothing.
    std::uint64_t undo_round_ = 0;
    ScheduleDraft draft_;
};

}  // namespace nabri
