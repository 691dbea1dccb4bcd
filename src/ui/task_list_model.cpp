#include "ui/task_list_model.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ui/view_texts.hpp"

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
        default: return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const {
    return {
        {TaskIndexRole, "taskIndex"}, {DescriptionRole, "description"}, {CompletedRole, "completed"},
        {EditingRole, "editing"},     {LabelRole, "label"},           {ScheduleRole, "schedule"},
    };
}

TaskListModel::Row TaskListModel::make_row(const Task& task, std::size_t index, std::int32_t year) {
    return Row{task.id,
               static_cast<int>(index),
               QString::fromStdString(task.description),
               QString::fromStdString(view::task_label(index, task)),
               QString::fromStdString(view::schedule_summary(task, year)),
               task.completed,
               task.state == TaskState::Editing};
}

void TaskListModel::update_row(int r, Row fresh) {
    Row& row = rows_[static_cast<std::size_t>(r)];
    QList<int> roles;
    if (row.task_index != fresh.task_index) roles << TaskIndexRole << LabelRole;
    if (row.description != fresh.description || row.description_unsent) roles << DescriptionRole << LabelRole;
    if (row.completed != fresh.completed) roles << CompletedRole << LabelRole;
    if (row.editing != fresh.editing) roles << EditingRole;
    if (row.schedule != fresh.schedule) roles << ScheduleRole;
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

void TaskListModel::syncTask(const std::vector<Task>& tasks, Filter filter, std::int32_t year, std::size_t index,
                             bool from_editor) {
    if (index >= tasks.size()) return;
    const Task& task = tasks[index];
    const int r = lower_row(static_cast<int>(index));
    const bool present = r < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(r)].id == task.id;
    const bool wanted = matches(filter, task);
    if (present && wanted && from_editor) {
        Row& row = rows_[static_cast<std::size_t>(r)];
        if (row.editing && task.state == TaskState::Editing) {
            row.description = QString::fromStdString(task.description);
            row.label = QString::fromStdString(view::task_label(index, task));
            row.description_unsent = true;
            return;
        }
    }
    if (present && wanted) {
        update_row(r, make_row(task, index, year));
    } else if (present) {
        beginRemoveRows({}, r, r);
        rows_.erase(rows_.begin() + r);
        endRemoveRows();
    } else if (wanted) {
        beginInsertRows({}, r, r);
        rows_.insert(rows_.begin() + r, make_row(task, index, year));
        endInsertRows();
    }
}

void TaskListModel::sync(const std::vector<Task>& tasks, Filter filter, std::int32_t year) {
    std::vector<Row> fresh;
    fresh.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (matches(filter, tasks[i])) fresh.push_back(make_row(tasks[i], i, year));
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
