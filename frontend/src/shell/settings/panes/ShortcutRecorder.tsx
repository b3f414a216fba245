import { useRef, useState } from "react";
import { useI18n } from "../../../i18n";
import { appConfigStore } from "../../../records";
import { formatHotkey, recordHotkey } from "../../popover/app-menu";
import { SettingNotice, SettingRow } from "../controls";
import { applyShortcut } from "../model";

export interface ShortcutRowProps {
  setting: "hotkey" | "libraryHotkey" | "noteHotkey";
  labelKey: string;
  hintKey?: string;
  value: string;
  defaultValue: string;
  // The library and note shortcuts can be off ("").
  clearable: boolean;
  register: (shortcut: string) => Promise<void>;
}

// A shortcut row: click, press the combination, and it is registered with
// the back end before it is stored.
export function ShortcutRecorder({ setting, labelKey, hintKey, value, defaultValue, clearable, register }: ShortcutRowProps) {
  const { t } = useI18n();
  const [recording, setRecording] = useState(false);
  const [failed, setFailed] = useState(false);
  const button = useRef<HTMLButtonElement>(null);

  const apply = async (next: string) => {
    setFailed(false);
    const outcome = await applyShortcut(next, value, {
      register,
      store: (shortcut) => appConfigStore().setSaved({ [setting]: shortcut }),
    });
    if (outcome === "failed") setFailed(true);
  };

  const shown = value === "" ? t("settings.libraryHotkey.off") : formatHotkey(value);
  return (
    <SettingRow setting={setting} label={t(labelKey)} hint={hintKey ? t(hintKey) : undefined}>
      <button
        ref={button}
        type="button"
        className={`settings-shortcut${recording ? " recording" : ""}`}
        data-shortcut={setting}
        data-recording={recording ? "true" : undefined}
        onClick={() => {
          setRecording(true);
          button.current?.focus();
        }}
        onBlur={() => setRecording(false)}
        onKeyDown={(event) => {
          if (!recording) return;
          event.preventDefault();
          event.stopPropagation();
          event.nativeEvent.stopImmediatePropagation();
          if (event.key === "Escape" && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) {
            setRecording(false);
            return;
          }
          const shortcut = recordHotkey(event);
          if (shortcut === null) return;
          setRecording(false);
          void apply(shortcut);
        }}
      >
        {recording ? t("settings.hotkey.press") : shown}
      </button>
      {clearable && !recording && value !== "" && (
        <button
          type="button"
          className="icon-button"
          title={t("settings.libraryHotkey.clearTitle")}
          aria-label={t("settings.libraryHotkey.clearTitle")}
          onClick={() => void apply("")}
        >
          ×
        </button>
      )}
      {value !== defaultValue && (
        <button
          type="button"
          className="icon-button"
          title={t("settings.hotkey.resetTitle", { combo: formatHotkey(defaultValue) })}
          aria-label={t("settings.hotkey.resetTitle", { combo: formatHotkey(defaultValue) })}
          data-shortcut-reset={setting}
          onClick={() => void apply(defaultValue)}
        >
          ↺
        </button>
      )}
      {failed && <SettingNotice>{t("settings.hotkey.failed")}</SettingNotice>}
    </SettingRow>
  );
}
