import { Check } from "../../ui/lucide";
import { useState, type FormEvent } from "react";
import { useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { createProfile, DEFAULT_PROFILE_ID, deleteProfile, renameProfile, shownProfileName, type ProfileEntry } from "../../profiles";

const log = moduleLogger("profiles");

type Form = { kind: "new" } | { kind: "rename" } | { kind: "delete"; failed: boolean };

export interface ProfileMenuProps {
  profiles: readonly ProfileEntry[];
  active: ProfileEntry | null;
  // The active profile's name as the chip shows it.
  name: string;
  defaultName: string;
  onSwitch: (id: string) => Promise<unknown>;
  onClose: () => void;
}

// The profile chip's menu: the profiles, then new, rename and delete.
export function ProfileMenu({ profiles, active, name, defaultName, onSwitch, onClose: close }: ProfileMenuProps) {
  const { t } = useI18n();
  const [form, setForm] = useState<Form | null>(null);
  const [text, setText] = useState("");
  const [duplicate, setDuplicate] = useState(false);

  const switchTo = (id: string) => {
    close();
    void onSwitch(id).catch((error: unknown) => log.warn(`no pude cambiar de perfil: ${describeError(error)}`));
  };

  const startForm = (next: Form) => {
    setForm(next);
    setDuplicate(false);
    setText(next.kind === "rename" ? name : "");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (text.trim() === "" || form === null) return;
    if (form.kind === "new") {
      const result = await createProfile(text);
      if ("error" in result) return setDuplicate(result.error === "duplicate");
      switchTo(result.id);
    } else if (form.kind === "rename" && active) {
      const result = await renameProfile(active.id, text);
      if ("error" in result) return setDuplicate(result.error === "duplicate");
      close();
    }
  };

  const confirmDelete = async () => {
    if (!active) return;
    const result = await deleteProfile(active.id);
    if ("error" in result) setForm({ kind: "delete", failed: true });
    else close();
  };

  return (
    <div className="profile-menu" role="menu" aria-label={t("profiles.switchAria")}>
      {profiles.map((profile) => (
        <button
          key={profile.id}
          type="button"
          role="menuitemradio"
          aria-checked={profile.id === active?.id}
          className="menu-item"
          data-profile={profile.id}
          onClick={() => (profile.id === active?.id ? close() : switchTo(profile.id))}
        >
          <span className="menu-check">{profile.id === active?.id && <Check size={12} />}</span>
          {shownProfileName(profile, defaultName)}
        </button>
      ))}
      <div className="menu-separator" role="separator" />
      {form === null || form.kind === "delete" ? (
        <>
          <button type="button" role="menuitem" className="menu-item" data-profile-action="new" onClick={() => startForm({ kind: "new" })}>
            {t("profiles.newProfile")}
          </button>
          <button type="button" role="menuitem" className="menu-item" data-profile-action="rename" onClick={() => startForm({ kind: "rename" })}>
            {t("profiles.rename")}
          </button>
          {active && active.id !== DEFAULT_PROFILE_ID && (
            <button
              type="button"
              role="menuitem"
              className="menu-item menu-danger"
              data-profile-action="delete"
              onClick={() => startForm({ kind: "delete", failed: false })}
            >
              {t("profiles.delete")}
            </button>
          )}
        </>
      ) : (
        <form className="profile-form" onSubmit={(event) => void submit(event)}>
          <input
            autoFocus
            value={text}
            placeholder={t("profiles.namePlaceholder")}
            aria-label={t("profiles.namePlaceholder")}
            onChange={(event) => {
              setText(event.target.value);
              setDuplicate(false);
            }}
          />
          <button type="submit" className="button button-primary" disabled={text.trim() === ""}>
            {t(form.kind === "new" ? "profiles.create" : "common.save")}
          </button>
          {duplicate && <p className="form-error">{t("profiles.duplicate")}</p>}
        </form>
      )}
      {form?.kind === "delete" && (
        <div className="profile-confirm" role="alertdialog">
          <p>{t("profiles.deleteConfirm", { name })}</p>
          {form.failed && <p className="form-error">{t("profiles.deleteFailed")}</p>}
          <button type="button" className="button button-danger" data-profile-confirm-delete onClick={() => void confirmDelete()}>
            {t("profiles.delete")}
          </button>
          <button type="button" className="button" onClick={() => setForm(null)}>
            {t("common.cancel")}
          </button>
        </div>
      )}
    </div>
  );
}
