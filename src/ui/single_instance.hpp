#pragma once

// One running program per saved-state file: two would each save over the
// other's changes. The first start takes a lock file beside the saved state
// and listens on a local channel; a later start on the same file finds the
// lock held, asks the running one to bring its window forward, and leaves.
// Both names come from a hash of the file's path, so other data folders and
// other users never block each other.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

class QWindow;

namespace nabri {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim : std::uint8_t {
        Sole,         // the lock is ours: run, and hear later starts
        AnotherRuns,  // a running instance holds it: ask it forward, then leave
        Unguarded,    // it could not be taken for another reason (problem() says why): run anyway
    };

    explicit SingleInstance(const std::filesystem::path& saved_state_file, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (a stale one, left by an instance that ended without
    // releasing it, is taken over, and so is one that names no owner: empty
    // or garbled) and, when it is ours, starts listening.
    Claim claim();

    // One line on what did not work: the lock, or listening for later starts.
    // Empty when all is well.
    const QString& problem() const { return problem_; }

    // Asks the instance holding the lock to raise and activate its window;
    // false when it did not answer within `timeout`.
    bool activate_running(std::chrono::milliseconds timeout);

    // The computer named in the lock held by someone else; empty when it
    // names none.
    QString holder_computer() const;
    // Takes the lock from a holder that did not answer, when the person says
    // the list is not in use after all.
    Claim take_over();

    // Lets the lock go before the program ends (log-off may end the process
    // before the destructor runs). Later starts may take it at once.
    void release();

    // "nabri-" and 16 hexadecimal digits from a hash of the absolute path.
    static QString key_for(const std::filesystem::path& saved_state_file);
    // The lock file: the key with ".lock", beside the saved-state file.
    static std::filesystem::path lock_file_for(const std::filesystem::path& saved_state_file);

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void listen();
    void serve();
    // The lock file names no owner (it is empty or garbled) and is not new.
    bool holds_no_owner() const;

    std::filesystem::path lock_path_;
    QString server_name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    QString problem_;
};

// Brings the window to the front, out of the taskbar if it was minimised, and
// gives it the keyboard focus.
void bring_to_front(QWindow* window);

}  // namespace nabri
