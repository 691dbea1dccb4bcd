#include "ui/task_list_model.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "texts/view_texts.hpp"

namespace nabri {
namespace {

struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept {
        // Version-4 ids are random: any eight bytes are a good hash.
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, id.bytes.data(), 8);
        std::memcpy(&b, id.bytes.data() + 8, 8);
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};

}  // namespace

TaskListModel::TaskListModel(QObject* parent) : QAbstractListModel(parent) {}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case TaskIndexRole: return row.task_index;
        case DescriptionRole: return row.description;
        case CompletedRole: return row.completed;
        case EditingRole: return row.editing;
        case LabelRole:
        case Qt::DisplayRole: return row.label;
        case ScheduleRole: return row.schedule;
        case NumberRole: return row.number;
        case ScheduleButtonRole: return row.schedule_button;
        case ReminderRole: return row.reminder;
        case ReminderButtonRole: return row.reminder_button;
        case CheckDescriptionRole: return row.check_description;
        case ReminderMinutesRole: return row.reminder_minutes;
        default: return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const {
    return {
        {TaskIndexRole, "taskIndex"}, {DescriptionRole, "description"}, {CompletedRole, "completed"},
        {EditingRole, "editing"},     {LabelRole, "label"},           {ScheduleRole, "schedule"},
        {NumberRole, "number"},       {ScheduleButtonRole, "scheduleButtonLabel"},
        {ReminderRole, "reminder"},   {ReminderButtonRole, "reminderButtonLabel"},
        {CheckDescriptionRole, "checkDescription"}, {ReminderMinutesRole, "reminderMinutes"},
    };
}

TaskListModel::Row TaskListModel::make_row(const Task& task, std::size_t index, std::int32_t year) const {
    // Each text made once: the description joins the two summaries.
    const std::string schedule = view::schedule_summary(task, year, official_);
    const std::string reminder = view::reminder_summary(task);
    return Row{task.id,
               static_cast<int>(index),
               QString::fromStdString(task.description),
               QString::fromStdString(view::task_label(index, task)),
               QString::fromStdString(schedule),
               QString::fromStdString(view::task_number(index)),
               QString::fromStdString(view::schedule_button_label(task, year, official_)),
               QString::fromStdString(reminder),
               QString::fromStdString(view::reminder_button_label(task)),
               QString::fromStdString(view::check_box_description(schedule, reminder)),
               task.remind_time.hour * 60 + task.remind_time.minute,
               task.completed,
               editing_.contains(index)};
}

void TaskListModel::update_row(int r, Row fresh) {
    Row& row = rows_[static_cast<std::size_t>(r)];
    QList<int> roles;
    if (row.task_index != fresh.task_index) roles << TaskIndexRole << LabelRole << NumberRole;
    if (row.description != fresh.description || row.description_unsent) roles << DescriptionRole << LabelRole;
    if (row.completed != fresh.completed) roles << CompletedRole << LabelRole;
    if (row.editing != fresh.editing) roles << EditingRole;
    if (row.schedule != fresh.schedule) roles << ScheduleRole;
    if (row.schedule_button != fresh.schedule_button) roles << ScheduleButtonRole;
    if (row.reminder != fresh.reminder) roles << ReminderRole;
    if (row.reminder_button != fresh.reminder_button) roles << ReminderButtonRole;
    if (row.check_description != fresh.check_description) roles << CheckDescriptionRole;
    if (row.reminder_minutes != fresh.reminder_minutes) roles << ReminderMinutesRole;
    if (roles.isEmpty()) return;
    row = std::move(fresh);
    const QModelIndex at = index(r);
    emit dataChanged(at, at, roles);
}

int TaskListModel::lower_row(int task_index) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), task_index,
                                     [](const Row& row, int i) { return row.task_index < i; });
    return static_cast<int>(it - rows_.begin());
}

int TaskListModel::rowOf(int taskIndex) const {
    const int r = lower_row(taskIndex);
    return r < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(r)].task_index == taskIndex ? r : -1;
}

void TaskListModel::apply(const Changes& changes, const std::vector<Task>& tasks, const EditingRows& editing,
                          Filter filter, std::int32_t year, const OfficialCalendar* official) {
    editing_ = editing;
    // Indices of a second structural change would not hold against the final
    // list: the keyed comparison takes care of such a batch.
    if (changes.replaced || changes.fields.has(StateField::Filter) || changes.rows.size() > 1 || year != year_ ||
        official != official_) {
        official_ = official;
        rebuild(tasks, filter, year);
        return;
    }
    for (const RowChange& change : changes.rows) {
        switch (change.kind) {
            case RowChange::Kind::Changed: changed(tasks, filter, change.index, change.fields); break;
            case RowChange::Kind::Inserted: inserted(tasks, filter, change.index); break;
            case RowChange::Kind::Removed: removed(tasks, change.index); break;
            case RowChange::Kind::Moved: moved(tasks, filter, change.from, change.index); break;
        }
    }
}

void TaskListModel::changed(const std::vector<Task>& tasks, Filter filter, std::size_t index, TaskFields fields) {
    if (index >= tasks.size()) return;
    const Task& task = tasks[index];
    const int r = lower_row(static_cast<int>(index));
    const bool present = r < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(r)].id == task.id;
    const bool wanted = matches(filter, task);
    // A new description alone, while the row is being edited, is its editor
    // echoing what the user typed. The editor already shows it, so the row is
    // updated without a signal (the view's delegate model spends time in
    // proportion to the whole list on every dataChanged); the label catches
    // up when editing ends.
    if (present && wanted && fields == TaskFields{TaskField::Description}) {
        Row& row = rows_[static_cast<std::size_t>(r)];
        if (row.editing && editing_.contains(index)) {
            row.description = QString::fromStdString(task.description);
            row.label = QString::fromStdString(view::task_label(index, task));
            row.description_unsent = true;
            return;
        }
    }
    if (present && wanted) {
        update_row(r, make_row(task, index, year_));
    } else if (present) {
        beginRemoveRows({}, r, r);
        rows_.erase(rows_.begin() + r);
        endRemoveRows();
    } else if (wanted) {
        beginInsertRows({}, r, r);
        rows_.insert(rows_.begin() + r, make_row(task, index, year_));
        endInsertRows();
    }
}

void TaskListModel::renumber(const std::vector<Task>& tasks, int first, int shift) {
    for (int r = first; r < static_cast<int>(rows_.size()); ++r) {
        const auto index = static_cast<std::size_t>(rows_[static_cast<std::size_t>(r)].task_index + shift);
        if (index < tasks.size()) update_row(r, make_row(tasks[index], index, year_));
    }
}

void TaskListModel::inserted(const std::vector<Task>& tasks, Filter filter, std::size_t index) {
    if (index >= tasks.size()) return;
    const int r = lower_row(static_cast<int>(index));
    renumber(tasks, r, +1);
    if (!matches(filter, tasks[index])) return;
    beginInsertRows({}, r, r);
    rows_.insert(rows_.begin() + r, make_row(tasks[index], index, year_));
    endInsertRows();
}

void TaskListModel::removed(const std::vector<Task>& tasks, std::size_t index) {
    const int r = lower_row(static_cast<int>(index));
    if (r < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(r)].task_index == static_cast<int>(index)) {
        beginRemoveRows({}, r, r);
        rows_.erase(rows_.begin() + r);
        endRemoveRows();
    }
    renumber(tasks, r, -1);
}

void TaskListModel::moved(const std::vector<Task>& tasks, Filter filter, std::size_t from, std::size_t to) {
    const std::size_t lo = std::min(from, to);
    const std::size_t hi = std::max(from, to);
    if (hi >= tasks.size()) return;
    // Only the rows of tasks lo..hi change: one of them moves, the others
    // keep their order and take new numbers.
    const int first = lower_row(static_cast<int>(lo));
    const int end = lower_row(static_cast<int>(hi) + 1);
    std::vector<Row> fresh;
    for (std::size_t i = lo; i <= hi; ++i) {
        if (matches(filter, tasks[i])) fresh.push_back(make_row(tasks[i], i, year_));
    }
    if (static_cast<int>(fresh.size()) != end - first) {  // the rows did not mirror the list: start over
        rebuild(tasks, filter, year_);
        return;
    }
    const Uuid& id = tasks[to].id;
    const auto at = [&](int r) { return rows_.begin() + r; };
    const auto old_it = std::find_if(at(first), at(end), [&](const Row& row) { return row.id == id; });
    const auto new_it = std::find_if(fresh.begin(), fresh.end(), [&](const Row& row) { return row.id == id; });
    if (old_it != at(end) && new_it != fresh.end()) {
        const int q = static_cast<int>(old_it - rows_.begin());
        const int p = first + static_cast<int>(new_it - fresh.begin());
        if (q != p) {
            beginMoveRows({}, q, q, {}, q < p ? p + 1 : p);
            if (q < p) std::rotate(at(q), at(q + 1), at(p + 1));
            else std::rotate(at(p), at(q), at(q + 1));
            endMoveRows();
        }
    }
    for (int r = first; r < end; ++r) update_row(r, std::move(fresh[static_cast<std::size_t>(r - first)]));
}

void TaskListModel::sync(const std::vector<Task>& tasks, const EditingRows& editing, Filter filter,
                         std::int32_t year) {
    editing_ = editing;
    rebuild(tasks, filter, year);
}

void TaskListModel::rebuild(const std::vector<Task>& tasks, Filter filter, std::int32_t year) {
    year_ = year;
    std::vector<Row> fresh;
    fresh.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (matches(filter, tasks[i])) fresh.push_back(make_row(tasks[i], i, year_));
    }

    // 1. Remove the rows whose task is gone or filtered out.
    std::unordered_set<Uuid, UuidHash> wanted;
    wanted.reserve(fresh.size());
    for (const auto& row : fresh) wanted.insert(row.id);
    for (int r = static_cast<int>(rows_.size()) - 1; r >= 0; --r) {
        if (wanted.count(rows_[static_cast<std::size_t>(r)].id) != 0) continue;
        int first = r;
        while (first > 0 && wanted.count(rows_[static_cast<std::size_t>(first - 1)].id) == 0) --first;
        beginRemoveRows({}, first, r);
        rows_.erase(rows_.begin() + first, rows_.begin() + r + 1);
        endRemoveRows();
        r = first;
    }

    // 2. Walk the wanted order: move rows that exist elsewhere, insert new ones
    //    in runs, and refresh the data of each row in place.
    std::unordered_set<Uuid, UuidHash> present;
    present.reserve(rows_.size());
    for (const auto& row : rows_) present.insert(row.id);
    for (int p = 0; p < static_cast<int>(fresh.size()); ++p) {
        const auto& want = fresh[static_cast<std::size_t>(p)];
        if (p < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(p)].id == want.id) {
            update_row(p, want);
            continue;
        }
        if (present.count(want.id) != 0) {
            const auto it = std::find_if(rows_.begin() + p, rows_.end(), [&](const Row& row) { return row.id == want.id; });
            const int q = static_cast<int>(it - rows_.begin());
            beginMoveRows({}, q, q, {}, p);
            std::rotate(rows_.begin() + p, it, it + 1);
            endMoveRows();
            update_row(p, want);
            continue;
        }
        int end = p + 1;
        while (end < static_cast<int>(fresh.size()) && present.count(fresh[static_cast<std::size_t>(end)].id) == 0) ++end;
        beginInsertRows({}, p, end - 1);
        rows_.insert(rows_.begin() + p, fresh.begin() + p, fresh.begin() + end);
        endInsertRows();
        p = end - 1;
    }

    // Only reachable when a file carried the same id twice: drop the leftovers.
    if (rows_.size() > fresh.size()) {
        beginRemoveRows({}, static_cast<int>(fresh.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(fresh.size());
        endRemoveRows();
    }
}

}  // namespace nabri
