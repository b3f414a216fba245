#include "texts/native_text.h"

#include "base/text.h"
#include "base/unicode.h"

#include <atomic>
#include <string>

namespace texts {

namespace {

struct TextPair {
    NativeText key;
    std::string_view spanish;
    std::string_view english;
};

// In the order of NativeText, so a key is its own index.
constexpr std::array<TextPair, NATIVE_TEXT_COUNT> TEXTS = { {
    { NativeText::TimerTitle, "Temporizador", "Timer" },
    { NativeText::TimerDone, "Se cumplió el tiempo", "Time's up" },
    { NativeText::AlarmTitle, "Alarma", "Alarm" },
    { NativeText::AlarmDue, "¡Es la hora!", "Time's up!" },
    { NativeText::AlarmSoon, "Falta poco", "Heads-up" },
    { NativeText::TrayShow, "Mostrar", "Show" },
    { NativeText::TrayLaunchWidgetMenu, "Lanzar widget…", "Launch widget…" },
    { NativeText::TrayLaunchWidget, "Lanzar widget", "Launch widget" },
    { NativeText::TraySearch, "Buscar…", "Search…" },
    { NativeText::TraySettings, "Ajustes…", "Settings…" },
    { NativeText::TrayNotifications, "Notificaciones…", "Notifications…" },
    { NativeText::TrayClipboardToLibrary, "Agregar portapapeles a Library", "Add clipboard to Library" },
    { NativeText::TrayPresentation, "Modo presentación", "Presentation mode" },
    { NativeText::TrayPresentationAuto, "Modo presentación · automático", "Presentation mode · automatic" },
    { NativeText::TrayAbout, "Acerca de", "About" },
    { NativeText::TrayReload, "Recargar", "Reload" },
    { NativeText::TrayQuit, "Salir", "Quit" },
    { NativeText::TrayCheckUpdates, "Buscar actualizaciones", "Check for updates" },
    { NativeText::UpdateTo, "Actualizar a la", "Update to" },
    { NativeText::UpdateChecking, "Buscando…", "Checking…" },
    { NativeText::UpdateInstalling, "Instalando…", "Installing…" },
    { NativeText::UpdateDownloading, "Bajando e instalando la versión", "Downloading and installing version" },
    { NativeText::UpdateUpToDate, "Ya tenés la última versión", "You already have the latest version" },
    { NativeText::UpdateNewVersion, "Hay una versión nueva:", "There's a new version:" },
    { NativeText::UpdateWillRestart, "La app se cierra y vuelve a abrir para instalarla.", "The app will close and reopen to install it." },
    { NativeText::UpdateFailed, "No se pudo actualizar", "Couldn't update" },
    { NativeText::UpdateDevBuild, "Este build de desarrollo no se actualiza.", "This development build doesn't update." },
    { NativeText::UpdateRequiredInstall, "Actualización obligatoria: instalar la", "Required update: install" },
    { NativeText::UpdateReloadTo, "Recargar para actualizar a la", "Reload to update to" },
    { NativeText::UpdateRequiredReload, "Actualización obligatoria: recargar para instalar la", "Required update: reload to install" },
    { NativeText::UpdateUnsupported, "Esta versión dejó de estar soportada. La app sigue funcionando, pero conviene instalarla ahora.",
        "This version is no longer supported. The app keeps working, but you should install it now." },
    { NativeText::UpdateTitle, "Actualización", "Update" },
    { NativeText::UpdateInstallsSoon, "Versión nueva, se instala en unos segundos", "New version, installs in a few seconds" },
    { NativeText::UpdateReadyOnReload, "Versión nueva lista, se aplica al recargar", "New version ready, it applies on reload" },
    { NativeText::UpdateInstallAndReload, "Instalar y recargar", "Install and reload" },
    { NativeText::UpdateNotNow, "Ahora no", "Not now" },
    { NativeText::UpdateOpenDownloads, "Abrir la página de descargas", "Open the downloads page" },
    { NativeText::UpdateClose, "Cerrar", "Close" },
    { NativeText::LanIncomingFile, "Archivo entrante", "Incoming file" },
    { NativeText::LanIncomingFrom, "De {from} · {size}", "From {from} · {size}" },
    { NativeText::KeepAwakeTitle, "Mantener despierta", "Keep awake" },
    { NativeText::KeepAwakeScreensOffIn, "Apago las pantallas en {s} s", "Turning the screens off in {s}s" },
    { NativeText::KeepAwakeKeepScreensOn, "Mové el mouse o tocá una tecla para dejarlas prendidas",
        "Move the mouse or press a key to keep them on" },
    { NativeText::KeepAwakeTooltip, "{app} · ☕ despierta", "{app} · ☕ awake" },
    { NativeText::SiteDown, "Un sitio se cayó", "A site went down" },
    { NativeText::SiteBack, "Un sitio volvió", "A site is back" },
    { NativeText::AlarmsDueTogether, "Sonaron {n} alarmas a la vez", "{n} alarms went off at once" },
    { NativeText::NotificationsTitle, "Notificaciones", "Notifications" },
    { NativeText::NotificationsDueTogether, "Llegaron {n} notificaciones a la vez", "{n} notifications arrived at once" },
} };

constexpr bool table_in_key_order()
{
    for (size_t index = 0; index < TEXTS.size(); ++index) {
        if (static_cast<size_t>(TEXTS[index].key) != index)
            return false;
    }
    return true;
}
static_assert(table_in_key_order(), "the native texts must follow the order of NativeText");

std::atomic<uint8_t> g_locale { LOCALE_ENGLISH };

} // namespace

std::string_view native_text(uint8_t locale, NativeText key)
{
    const auto& pair = TEXTS[static_cast<size_t>(key)];
    return locale == LOCALE_SPANISH ? pair.spanish : pair.english;
}

std::string_view native_text(NativeText key)
{
    return native_text(native_locale(), key);
}

uint8_t native_locale()
{
    return g_locale.load();
}

bool set_native_locale(uint8_t locale)
{
    return g_locale.exchange(locale) != locale;
}

uint8_t parse_native_locale(std::string_view tag)
{
    std::string_view trimmed = base::trim_white_space(tag);
    if (trimmed.size() < 2)
        return LOCALE_ENGLISH;
    return base::equals_ignoring_ascii_case(trimmed.substr(0, 2), "es") ? LOCALE_SPANISH : LOCALE_ENGLISH;
}

bool apply_locale(std::string_view tag, const std::function<void()>& rebuild_tray_menu)
{
    bool changed = set_native_locale(parse_native_locale(tag));
    if (changed && rebuild_tray_menu)
        rebuild_tray_menu();
    return changed;
}

} // namespace texts
