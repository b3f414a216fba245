import { UserRound } from "../../ui/lucide";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { DEFAULT_PROFILE_ID, profileEntries, profileListStore, shownProfileName, type ProfileEntry } from "../../profiles";
import { deviceStore } from "../../records";
import { useEscapeCloses } from "../../ui/escape";

// The menu loads when the chip first opens it.
const ProfileMenu = lazy(() => import("./ProfileMenu").then((unit) => ({ default: unit.ProfileMenu })));

// The profile the chip shows: the pointer's, else "default", else the first.
export function shownActiveProfile(profiles: readonly ProfileEntry[], pointer: unknown): ProfileEntry | null {
  return profiles.find((p) => p.id === pointer) ?? profiles.find((p) => p.id === DEFAULT_PROFILE_ID) ?? profiles[0] ?? null;
}

export interface ProfileSwitcherProps {
  // Runs a switch; the shell blanks its body until "profile-changed".
  onSwitch: (id: string) => Promise<unknown>;
}

// The status bar's chip and its menu: the profiles, then new, rename and delete.
export function ProfileSwitcher({ onSwitch }: ProfileSwitcherProps) {
  const { t } = useI18n();
  const profiles = profileEntries(profileListStore().use());
  const device = deviceStore().use();
  const active = shownActiveProfile(profiles, device.activeProfile);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const defaultName = t("profiles.defaultName");
  const name = active ? shownProfileName(active, defaultName) : defaultName;

  const close = () => setOpen(false);

  // A press outside, or Escape, closes the menu.
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [open]);
  useEscapeCloses(close, open);

  const chipTitle = t("profiles.chipTitle", { name });
  return (
    <div className="profile-switcher" ref={box}>
      <button
        type="button"
        className="chip profile-chip"
        title={chipTitle}
        aria-label={chipTitle}
        aria-haspopup="menu"
        aria-expanded={open}
        data-profile-chip
        onClick={() => (open ? close() : setOpen(true))}
      >
        <UserRound size={12} aria-hidden="true" />
        {profiles.length >= 2 && <span>{name}</span>}
      </button>
      <Suspense fallback={null}>
        {open && <ProfileMenu profiles={profiles} active={active} name={name} defaultName={defaultName} onSwitch={onSwitch} onClose={close} />}
      </Suspense>
    </div>
  );
}
