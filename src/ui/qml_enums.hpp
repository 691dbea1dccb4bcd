#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/schedule.hpp"
#include "core/sync_state.hpp"
#include "core/types.hpp"

// The core's enums as QML sees them, by name (`Filter.Active`,
// `AppTheme.Dark`). The core stays free of Qt, so these mirror it: each value
// is taken from the core's, and the last one is checked against the core's
// list, so a value added there and not here fails to build.
namespace nabri::qml {

namespace Filter {
Q_NAMESPACE
QML_NAMED_ELEMENT(Filter)
enum Value : int {
    All = static_cast<int>(::nabri::Filter::All),
    Active = static_cast<int>(::nabri::Filter::Active),
    Completed = static_cast<int>(::nabri::Filter::Completed),
};
Q_ENUM_NS(Value)
static_assert(Completed + 1 == static_cast<int>(kAllFilters.size()));
}  // namespace Filter

namespace AppTheme {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppTheme)
enum Value : int {
    Light = static_cast<int>(::nabri::AppTheme::Light),
    Dark = static_cast<int>(::nabri::AppTheme::Dark),
    CatppuccinMocha = static_cast<int>(::nabri::AppTheme::CatppuccinMocha),
    Ferra = static_cast<int>(::nabri::AppTheme::Ferra),
};
Q_ENUM_NS(Value)
static_assert(Ferra + 1 == static_cast<int>(kAllThemes.size()));
}  // namespace AppTheme

namespace ScheduleKind {
Q_NAMESPACE
QML_NAMED_ELEMENT(ScheduleKind)
enum Value : int {
    Daily = static_cast<int>(::nabri::ScheduleKind::Daily),
    Weekdays = static_cast<int>(::nabri::ScheduleKind::Weekdays),
    Weekly = static_cast<int>(::nabri::ScheduleKind::Weekly),
    Monthly = static_cast<int>(::nabri::ScheduleKind::Monthly),
    Yearly = static_cast<int>(::nabri::ScheduleKind::Yearly),
    Once = static_cast<int>(::nabri::ScheduleKind::Once),
    Custom = static_cast<int>(::nabri::ScheduleKind::Custom),
};
Q_ENUM_NS(Value)
static_assert(Once + 1 == static_cast<int>(kChoosableKinds.size()) && Custom == Once + 1);
}  // namespace ScheduleKind

// What fills the window: the loading screen, then the application's screen.
namespace AppScreen {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppScreen)
enum Value : int { Loading, Main, Theme, Donation, ScheduleEditor };
Q_ENUM_NS(Value)
}  // namespace AppScreen

// The step the 同步 section is at, as the core's sync_section alternatives.
namespace SyncStep {
Q_NAMESPACE
QML_NAMED_ELEMENT(SyncStep)
enum Value : int { NotConnected, Connecting, Choosing, Connected, Failed };
Q_ENUM_NS(Value)
static_assert(Failed + 1 == static_cast<int>(std::variant_size_v<::nabri::SyncSection>));
}  // namespace SyncStep

// Where a focus request sends the keyboard: the new-task input, a row's
// editor, or a row brought into view (its check box), the last two named by
// their task index.
namespace FocusTarget {
Q_NAMESPACE
QML_NAMED_ELEMENT(FocusTarget)
enum Value : int { None, NewTask, TaskEditor, TaskRow };
Q_ENUM_NS(Value)
}  // namespace FocusTarget

constexpr Filter::Value to_qml(::nabri::Filter filter) noexcept { return static_cast<Filter::Value>(filter); }
constexpr AppTheme::Value to_qml(::nabri::AppTheme theme) noexcept {
    return static_cast<AppTheme::Value>(theme);
}

constexpr ScheduleKind::Value to_qml(::nabri::ScheduleKind kind) noexcept {
    return static_cast<ScheduleKind::Value>(kind);
}

// Values from QML are plain numbers underneath: anything outside the list is refused.
constexpr bool known(Filter::Value filter) noexcept {
    return filter >= 0 && filter < static_cast<int>(kAllFilters.size());
}
constexpr bool known(AppTheme::Value theme) noexcept {
    return theme >= 0 && theme < static_cast<int>(kAllThemes.size());
}
constexpr bool known(ScheduleKind::Value kind) noexcept { return kind >= 0 && kind <= ScheduleKind::Custom; }
constexpr ::nabri::Filter to_core(Filter::Value filter) noexcept { return static_cast<::nabri::Filter>(filter); }
constexpr ::nabri::AppTheme to_core(AppTheme::Value theme) noexcept {
    return static_cast<::nabri::AppTheme>(theme);
}

constexpr ::nabri::ScheduleKind to_core(ScheduleKind::Value kind) noexcept {
    return static_cast<::nabri::ScheduleKind>(kind);
}

}  // namespace nabri::qml
