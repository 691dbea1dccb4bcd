#pragma once

// A window on the real QML with in-memory storage, for driving the program
// as a user would (keys and clicks) under the offscreen platform.

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "ui/controller.hpp"
#include "ui/services.hpp"
#include "ui/shell.hpp"

namespace nabri::test {

inline UtcInstant fixed_now() {
    using namespace std::chrono;
    return sys_days{year{2026} / December / 14} + hours{4};  // 12:00 at UTC+08:00
}

struct Storage {
    std::mutex mutex;
    LoadResult loaded = LoadError::File;
    std::vector<SavedState> saves;
    std::vector<std::string> reports;  // lines the program meant for standard error
    SaveResult next_result;
    bool hold_load = false;  // keeps the program on the loading screen
    UtcInstant now = fixed_now();  // the wall clock the program reads
    std::chrono::milliseconds clock_check_every{0};  // 0: the clock is read only when asked
    // When set, the program's timers wait here for the test to run them
    // instead of running on the wall clock.
    bool test_timers = false;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;

    void set_now(UtcInstant instant) {
        std::lock_guard lock(mutex);
        now = instant;
    }

    std::size_t save_count() {
        std::lock_guard lock(mutex);
        return saves.size();
    }
    std::size_t report_count() {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    SavedState last_save() {
        std::lock_guard lock(mutex);
        return saves.back();
    }
    // Whether the newest save passes `check`. Every message starts or queues
    // a save, so an earlier one may still land after a change: tests wait for
    // the save that carries the change rather than count saves.
    template <class Check>
    bool last_save_is(Check check) {
        std::lock_guard lock(mutex);
        return !saves.empty() && check(saves.back());
    }
};

inline ShellServices services_for(std::shared_ptr<Storage> storage, std::filesystem::path image_dir = {}) {
    ShellServices s;
    s.core.now = [storage] {
        std::lock_guard lock(storage->mutex);
        return storage->now;
    };
    s.prepare = [image_dir] { return StartupEnvironment{image_dir, {}, {}}; };
    s.load = [storage] {
        while (true) {
            {
                std::lock_guard lock(storage->mutex);
                if (!storage->hold_load) return storage->loaded;
            }
            QThread::msleep(5);
        }
    };
    s.save = [storage](const SavedState& snapshot) {
        std::lock_guard lock(storage->mutex);
        storage->saves.push_back(snapshot);
        return storage->next_result;
    };
    s.report = [storage](const std::string& line) {
        std::lock_guard lock(storage->mutex);
        storage->reports.push_back(line);
    };
    s.pause_after_save = std::chrono::milliseconds{0};
    s.clock_check_interval = storage->clock_check_every;
    if (storage->test_timers) {
        s.after = [storage](std::chrono::milliseconds delay, std::function<void()> then) {
            std::lock_guard lock(storage->mutex);
            storage->timers.emplace_back(delay, std::move(then));
        };
    }
    return s;
}

// A daily task, as the program makes them.
inline Task make_task(std::string description, bool completed = false) {
    Task t;
    t.id = random_uuid_v4();
    t.description = std::move(description);
    t.completed = completed;
    t.days_of_week = {0, 1, 2, 3, 4, 5, 6};
    return t;
}

inline SavedState state_with(std::vector<Task> tasks) {
    SavedState s;
    s.timestamp = app_now(fixed_now());
    s.tasks = std::move(tasks);
    return s;
}

// Finds a visible-or-not item by objectName anywhere below `root`.
inline QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (auto* found = find_item(child, name)) return found;
    }
    return nullptr;
}

inline void find_all(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (root == nullptr) return;
    if (root->objectName() == name) out << root;
    for (QQuickItem* child : root->childItems()) find_all(child, name, out);
}

// Lays out what changed since the last frame (a grab polishes and renders
// the scene), so an item that just appeared is clicked where it is drawn.
inline void settle(QQuickWindow* window) { (void)window->grabWindow(); }

// True when the item and all its ancestors are visible.
inline bool shown(const QQuickItem* item) { return item != nullptr && item->isVisible(); }

class Harness {
public:
    explicit Harness(std::shared_ptr<Storage> storage, std::filesystem::path image_dir = {})
        : storage_(std::move(storage)), controller_(services_for(storage_, std::move(image_dir))), shell_(controller_) {}
    // A window on services of the test's own making (the real file, say).
    explicit Harness(ShellServices services) : controller_(std::move(services)), shell_(controller_) {}

    bool open() {
        if (!shell_.open()) {
            qWarning("%s", qPrintable(shell_.error()));
            return false;
        }
        window()->show();
        window()->requestActivate();
        return QTest::qWaitForWindowExposed(window());
    }

    bool start() {
        controller_.start();
        return QTest::qWaitFor([this] { return !controller_.loading(); }, 5000);
    }

    Controller& controller() { return controller_; }
    Shell& shell() { return shell_; }
    // No save runs and none is owed: every change so far has been written.
    bool saves_settled() const {
        const auto* ready = std::get_if<Ready>(&controller_.application());
        return ready != nullptr && std::holds_alternative<save_status::Idle>(ready->state.save) && !ready->state.dirty;
    }
    QQuickWindow* window() const { return shell_.window(); }
    QQuickItem* item(const QString& name) const { return find_item(window()->contentItem(), name); }
    QList<QQuickItem*> items(const QString& name) const {
        QList<QQuickItem*> out;
        find_all(window()->contentItem(), name, out);
        return out;
    }
    // The visible rows' labels, top to bottom.
    QStringList labels() const { return texts(QStringLiteral("taskLabel")); }
    // The texts of the items of that name, top to bottom; an empty one for
    // each hidden item when `hidden_too`.
    QStringList texts(const QString& name, bool hidden_too = false) const {
        QList<QQuickItem*> found = items(name);
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList out;
        for (auto* item : found) {
            if (shown(item)) out << item->property("text").toString();
            else if (hidden_too) out << QString();
        }
        return out;
    }

    void click(QQuickItem* item) {
        QVERIFY(item != nullptr);
        settle(window());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Types text into whatever has the focus, one key event per character.
    void type(const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window(), &press);
            QCoreApplication::sendEvent(window(), &release);
        }
    }
    void press(Qt::Key key) { QTest::keyClick(window(), key); }

    QQuickItem* focused() const { return window()->activeFocusItem(); }

private:
    std::shared_ptr<Storage> storage_;
    Controller controller_;
    Shell shell_;
};

// A window opened and started over a saved list; null when it did not come up.
inline std::unique_ptr<Harness> started_with(std::vector<Task> tasks) {
    auto storage = std::make_shared<Storage>();
    storage->loaded = state_with(std::move(tasks));
    auto h = std::make_unique<Harness>(storage);
    if (!h->open() || !h->start()) return nullptr;
    return h;
}

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The window over a real nabri.json in a folder of its own, kept as the
// program keeps it: saved in the background, copied once a day, checked for
// changes made by another program.
class OnDisk {
public:
    // An empty list is a first start: no file yet, so the first save has
    // nothing to keep as the day's copy.
    explicit OnDisk(std::vector<Task> tasks) : file_(std::filesystem::path(dir_.path().toStdString()) / kSavedStateFileName) {
        if (!tasks.empty()) std::ofstream(file_, std::ios::binary) << *write_saved_state(state_with(std::move(tasks)));
        auto list = std::make_shared<SavedStateFile>(file_);
        list->claim();
        ShellServices services = real_services(std::move(list));
        services.core.now = [later = later_] { return fixed_now() + later->load(); };
        services.prepare = [] { return StartupEnvironment{}; };
        services.pause_after_save = std::chrono::milliseconds{0};
        services.clock_check_interval = std::chrono::milliseconds{0};
        h_ = std::make_unique<Harness>(std::move(services));
    }

    bool start() { return dir_.isValid() && h_->open() && h_->start(); }
    Harness& h() { return *h_; }

    // The wall clock moves on, and the window is told to look.
    void days_later(int days) { later({std::chrono::hours{24 * days}}); }
    void later(std::chrono::minutes by) {
        later_->store(by);
        h_->controller().checkClock();
    }

    // Whether the file holds what `check` looks for.
    bool holds(const std::function<bool(const SavedState&)>& check) const {
        const auto saved = read_saved_state(read_all(file_));
        return saved && check(*saved);
    }
    std::string text() const { return read_all(file_); }

    // Another program writes the list, later than the window last did.
    void write_from_outside(std::vector<Task> tasks) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << *write_saved_state(state_with(std::move(tasks)));
        std::filesystem::last_write_time(file_, std::filesystem::last_write_time(file_) + std::chrono::hours{1});
    }

private:
    QTemporaryDir dir_;
    std::filesystem::path file_;
    std::shared_ptr<std::atomic<std::chrono::minutes>> later_ = std::make_shared<std::atomic<std::chrono::minutes>>();
    std::unique_ptr<Harness> h_;
};

}  // namespace nabri::test

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(NabriPlugin)
