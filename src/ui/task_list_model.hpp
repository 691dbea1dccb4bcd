#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "core/app.hpp"

namespace nabri {

// The rows of the task list: the tasks that pass the current filter, in list
// order. Rows are keyed by task id, so every change reaches the view as the
// smallest set of inserts, removals, moves and data changes; a keystroke in a
// row's editor never rebuilds the row (its cursor and focus survive).
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the controller")

public:
    enum Role {
        TaskIndexRole = Qt::UserRole + 1,  // position in the whole list (not among the rows)
        DescriptionRole,
        CompletedRole,
        EditingRole,
        LabelRole,
        ScheduleRole,  // the schedule summary under the label; empty for daily tasks
        NumberRole,    // "n." before the editor
        ScheduleButtonRole,  // "重复：" and the summary, on the editing row's button
        ReminderRole,        // "21:00 提醒" beside the schedule summary; empty while the reminder is off
        ReminderButtonRole,  // "提醒：21:00" or "提醒", on the editing row's button
        CheckDescriptionRole,  // the schedule and the reminder, for screen readers on the check box
        ReminderMinutesRole,   // `remind_time` as minutes after midnight, kept while off: where the choice starts
    };

    explicit TaskListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row showing the task at `taskIndex` in the whole list; -1 when the filter hides it.
    Q_INVOKABLE int rowOf(int taskIndex) const;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in line with the list and the filter. Yearly schedules
    // are summarised as dates of `year`.
    void sync(const std::vector<Task>& tasks, const EditingRows& editing, Filter filter, std::int32_t year);

    // Applies what one update changed: each reported row change touches only
    // the rows it concerns; a new state or a new filter brings every row in line.
    // Yearly schedules are summarised as dates of `year`; a new year brings
    // every row in line. With `official`, a 法定工作日 row says when `year`'s
    // arrangement is not known; it must outlive its use here.
    void apply(const Changes& changes, const std::vector<Task>& tasks, const EditingRows& editing, Filter filter,
               std::int32_t year, const OfficialCalendar* official = nullptr);

private:
    struct Row {
        Uuid id;
        int task_index = 0;
        QString description;
        QString label;  // what the idle row shows: number, 🎉 when completed, description
        QString schedule;
        QString number;
        QString schedule_button;
        QString reminder;
        QString reminder_button;
        QString check_description;
        int reminder_minutes = 0;
        bool completed = false;
        bool editing = false;
        bool description_unsent = false;  // changed by its editor, not yet signalled
    };

    Row make_row(const Task& task, std::size_t index, std::int32_t year) const;
    // Brings every row in line, by the keyed comparison.
    void rebuild(const std::vector<Task>& tasks, Filter filter, std::int32_t year);
    // The task at `index` changed in place: its row is refreshed, or it comes
    // or goes as the filter now sees it.
    void changed(const std::vector<Task>& tasks, Filter filter, std::size_t index, TaskFields fields);
    void inserted(const std::vector<Task>& tasks, Filter filter, std::size_t index);
    void removed(const std::vector<Task>& tasks, std::size_t index);
    void moved(const std::vector<Task>& tasks, Filter filter, std::size_t from, std::size_t to);
    // Rows from `first` on belong to tasks that moved by `shift` in the list.
    void renumber(const std::vector<Task>& tasks, int first, int shift);
    // Updates row `r` in place and reports the roles that changed.
    void update_row(int r, Row fresh);
    // First row whose task index is not below `task_index`.
    int lower_row(int task_index) const;

    std::vector<Row> rows_;
    std::int32_t year_ = 0;  // of the yearly summaries in rows_
    const OfficialCalendar* official_ = nullptr;  // of the 法定工作日 summaries in rows_
    EditingRows editing_;    // as of the last apply or sync
};

}  // namespace nabri
