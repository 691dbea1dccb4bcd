#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "core/calendar.hpp"
#include "core/schedule.hpp"
#include "core/types.hpp"

namespace nabri {

// The schedule editor's choice while it is open. It is view state: nothing
// here reaches the application until the choice is confirmed, as one
// ScheduleChosen. What the editor shows about the choice (when it next comes
// back, whether it can be confirmed) is the core's rules applied to a copy of
// the task, so the window and the stored task cannot disagree.
class ScheduleDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the controller")

    // A ScheduleKind value: the six offered kinds in order, then Custom, which
    // a task can only have as loaded.
    Q_PROPERTY(int kind READ kind NOTIFY changed)
    Q_PROPERTY(QStringList kindNames READ kindNames CONSTANT)
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    Q_PROPERTY(QList<bool> weekdays READ weekdays NOTIFY changed)    // [0] Monday .. [6] Sunday
    Q_PROPERTY(QList<bool> monthDays READ monthDays NOTIFY changed)  // [0] the 1st .. [30] the 31st
    Q_PROPERTY(int month READ month NOTIFY changed)
    Q_PROPERTY(int day READ day NOTIFY changed)
    Q_PROPERTY(int daysInMonth READ daysInMonth NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // The loaded task's own summary while it is kept as it is.
    Q_PROPERTY(QString customSummary READ customSummary NOTIFY changed)
    // False while a weekly or monthly choice has no day.
    Q_PROPERTY(bool acceptable READ acceptable NOTIFY changed)
    Q_PROPERTY(QString nextDue READ nextDue NOTIFY changed)
    // Days some months lack, in a monthly choice.
    Q_PROPERTY(QString monthEndNote READ monthEndNote NOTIFY changed)
    // Where a yearly 29 February falls in common years.
    Q_PROPERTY(QString leapDayNote READ leapDayNote NOTIFY changed)

public:
    explicit ScheduleDraft(QObject* parent = nullptr);

    // Starts over from the task's schedule. Choices the task has none of start
    // at `today`: its weekday, its day of the month, its date.
    void begin(const Task& task, const CivilDate& today);
    Schedule schedule() const { return schedule_; }
    // A new day while the editor is open: what it says is measured from it;
    // the choice stays.
    void set_today(const CivilDate& today);

    int kind() const { return static_cast<int>(schedule_.kind); }
    QStringList kindNames() const;
    QStringList weekdayNames() const;
    QList<bool> weekdays() const;
    QList<bool> monthDays() const;
    int month() const { return schedule_.month; }
    int day() const { return schedule_.day; }
    int daysInMonth() const;
    QString description() const;
    QString customSummary() const;
    bool acceptable() const;
    QString nextDue() const;
    QString monthEndNote() const;
    QString leapDayNote() const;

    Q_INVOKABLE void choose(int kind);
    Q_INVOKABLE void toggleWeekday(int weekday);
    Q_INVOKABLE void toggleMonthDay(int day);
    Q_INVOKABLE void setMonth(int month);
    Q_INVOKABLE void setDay(int day);

signals:
    void changed();

private:
    Task task_;
    CivilDate today_;
    Schedule schedule_;
};

}  // namespace nabri
