#pragma once

// The local channel between starts on one list. The start that holds the
// instance lock (SavedStateFile::claim) listens on it; a later start, finding
// the lock held, asks over it for the running window and leaves. The channel
// is named by the lock's key, so it is one per list as the lock is.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <string>

class QWindow;

namespace nabri {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `key`: the instance key of the list (SavedStateFile::instance_key()).
    explicit SingleInstance(const std::string& key, QObject* parent = nullptr);

    // Starts hearing later starts; for the holder of the lock only.
    void listen();
    // One line on why later starts cannot reach this one; empty when all is well.
    const QString& problem() const { return problem_; }

    // Asks the instance holding the lock to raise and activate its window;
    // false when it did not answer within `timeout`.
    bool activate_running(std::chrono::milliseconds timeout);

    // Stops listening, before the lock is let go.
    void close();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void serve();

    QString server_name_;
    QLocalServer server_;
    QString problem_;
};

// Brings the window to the front, out of the taskbar if it was minimised, and
// gives it the keyboard focus.
void bring_to_front(QWindow* window);

}  // namespace nabri
