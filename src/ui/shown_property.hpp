#pragma once

#include <QObject>

#include <utility>

// One read-only property shown to QML, declared once: the Q_PROPERTY, its
// getter, its change signal, the value last shown, and `show_<name>(value)`,
// which stores a new value and notifies only when it differs. moc expands the
// macro like any other, so it sees the property and the signal.
#define NABRI_SHOWN_PROPERTY(Type, name)                              \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed)              \
                                                                      \
public:                                                               \
    const Type& name() const noexcept { return name##_; }             \
    Q_SIGNAL void name##Changed();                                    \
                                                                      \
private:                                                              \
    void show_##name(Type value) {                                    \
        if (name##_ == value) return;                                 \
        name##_ = std::move(value);                                   \
        Q_EMIT name##Changed();                                       \
    }                                                                 \
    Type name##_{};
