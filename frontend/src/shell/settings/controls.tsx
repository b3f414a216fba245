import type { ReactNode } from "react";

// The pieces every settings section is drawn with. `setting` is the search
// entry's id: the element a search hit scrolls to and flashes.

export interface SectionBoxProps {
  setting?: string;
  title: string;
  hint?: ReactNode;
  children: ReactNode;
}

export function SettingsSection({ setting, title, hint, children }: SectionBoxProps) {
  return (
    <section className="settings-group" data-setting={setting}>
      <h3 className="settings-group-title">{title}</h3>
      {hint !== undefined && <p className="settings-hint">{hint}</p>}
      {children}
    </section>
  );
}

export interface SettingCheckProps {
  setting?: string;
  label: ReactNode;
  hint?: ReactNode;
  checked: boolean;
  disabled?: boolean;
  indeterminate?: boolean;
  onChange: (checked: boolean) => void;
}

export function SettingCheck({ setting, label, hint, checked, disabled, indeterminate, onChange }: SettingCheckProps) {
  return (
    <label className="settings-row settings-check" data-setting={setting}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        ref={(element) => {
          if (element) element.indeterminate = indeterminate === true;
        }}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span className="settings-row-text">
        <span className="settings-row-label">{label}</span>
        {hint !== undefined && <span className="settings-hint">{hint}</span>}
      </span>
    </label>
  );
}

export interface SettingRowProps {
  setting?: string;
  label: ReactNode;
  hint?: ReactNode;
  // The control (select, buttons, value) drawn at the row's end.
  children: ReactNode;
}

export function SettingRow({ setting, label, hint, children }: SettingRowProps) {
  return (
    <div className="settings-row" data-setting={setting}>
      <span className="settings-row-text">
        <span className="settings-row-label">{label}</span>
        {hint !== undefined && <span className="settings-hint">{hint}</span>}
      </span>
      <span className="settings-row-control">{children}</span>
    </div>
  );
}

// A failure or outcome shown inside its section, never as a dialog.
export function SettingNotice({ tone = "error", children }: { tone?: "error" | "info"; children: ReactNode }) {
  return (
    <p className={`settings-notice settings-notice-${tone}`} role={tone === "error" ? "alert" : "status"}>
      {children}
    </p>
  );
}
