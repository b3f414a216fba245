#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace texts {

// The texts of the surfaces the back end draws itself: tray menu and tooltip,
// system notifications, native dialogs, alerts raised by the back end.
// {app}, {from}, {size}, {s} and {n} are filled in by the caller.
enum class NativeText : uint8_t {
    TimerTitle,
    TimerDone,
    AlarmTitle,
    AlarmDue,
    AlarmSoon,
    TrayShow,
    TrayLaunchWidgetMenu,
    TrayLaunchWidget,
    TraySearch,
    TraySettings,
    TrayNotifications,
    TrayClipboardToLibrary,
    TrayPresentation,
    TrayPresentationAuto,
    TrayAbout,
    TrayReload,
    TrayQuit,
    TrayCheckUpdates,
    UpdateTo,
    UpdateChecking,
    UpdateInstalling,
    UpdateDownloading,
    UpdateUpToDate,
    UpdateNewVersion,
    UpdateWillRestart,
    UpdateFailed,
    UpdateDevBuild,
    UpdateRequiredInstall,
    UpdateReloadTo,
    UpdateRequiredReload,
    UpdateUnsupported,
    UpdateTitle,
    UpdateInstallsSoon,
    UpdateReadyOnReload,
    UpdateInstallAndReload,
    UpdateNotNow,
    UpdateOpenDownloads,
    UpdateClose,
    LanIncomingFile,
    LanIncomingFrom,
    KeepAwakeTitle,
    KeepAwakeScreensOffIn,
    KeepAwakeKeepScreensOn,
    KeepAwakeTooltip,
    SiteDown,
    SiteBack,
    AlarmsDueTogether,
    NotificationsTitle,
    NotificationsDueTogether,
};

inline constexpr size_t NATIVE_TEXT_COUNT = static_cast<size_t>(NativeText::NotificationsDueTogether) + 1;

// The native locale byte: Spanish or English.
inline constexpr uint8_t LOCALE_SPANISH = 0;
inline constexpr uint8_t LOCALE_ENGLISH = 1;

// The text of `key` in the column of `locale`: 0 Spanish, any other value English.
std::string_view native_text(uint8_t locale, NativeText key);
// The same in the current native locale.
std::string_view native_text(NativeText key);

// English until the set-up hook or set_locale sets it. Any thread.
uint8_t native_locale();
// Answers whether the stored value changed.
bool set_native_locale(uint8_t locale);

// Spanish when the tag, trimmed of white space and with its ASCII letters
// lowered, begins with "es"; English for everything else.
uint8_t parse_native_locale(std::string_view tag);

// Stores the tag's locale; when it changed, rebuilds the tray menu so that
// it speaks the new language. Answers whether it changed.
bool apply_locale(std::string_view tag, const std::function<void()>& rebuild_tray_menu);

} // namespace texts
