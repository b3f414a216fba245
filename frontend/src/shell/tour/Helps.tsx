import { Heart } from "../../ui/lucide";
import { useEffect, useRef, useState } from "react";
import { openLink } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { deviceStore } from "../../records";
import { settings } from "../../settings";
import type { MenuEntry } from "../../widgets/types";
import { firstrunStore } from "../onboarding/stores";
import { announce } from "../toast";
import { HEART_HIDE_MS, heartDue, openingCount, supportPageUrl } from "./model";

// How often the panel has been shown; the device's count, else the legacy one.
export function useOpeningCount(): number {
  const device = deviceStore().use();
  const firstrun = firstrunStore().use();
  return openingCount(device.coachOpens, firstrun.coachOpens);
}

// Counts one opening each time the panel becomes visible, unless onboarding
// or the tour is showing.
export function useCountOpenings(visible: boolean, paused: boolean): void {
  const was = useRef(false);
  useEffect(() => {
    const rising = visible && !was.current;
    was.current = visible;
    if (!rising || paused) return;
    void Promise.all([deviceStore().load(), firstrunStore().load()]).then(() =>
      deviceStore().mutate((current) => ({ ...current, coachOpens: openingCount(current.coachOpens, firstrunStore().get().coachOpens) + 1 })),
    );
  }, [visible, paused]);
}

export function supportPage(locale: string, content?: string): string {
  return supportPageUrl(locale === "es" ? settings.supportPageEs : settings.supportPageEn, content);
}

// The heart of the tab bar, once the panel has been opened a few times.
export function SupportHeart({ blocked, openMenu }: { blocked: boolean; openMenu: (x: number, y: number, entries: MenuEntry[]) => void }) {
  const { t, locale } = useI18n();
  const firstrun = firstrunStore().use();
  const opens = useOpeningCount();
  const [now, setNow] = useState(() => Date.now());
  const hiddenUntil = firstrun.apoyoHeartHiddenUntil;
  // The heart comes back by itself once the hiding instant has passed.
  useEffect(() => {
    if (typeof hiddenUntil !== "number" || hiddenUntil <= now) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.min(hiddenUntil - now, 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [hiddenUntil, now]);
  if (blocked || !firstrunStore().ready() || !heartDue(opens, hiddenUntil, now)) return null;
  const entries: MenuEntry[] = [
    { key: "support", label: t("apoyo.heart"), onSelect: () => void openLink(supportPage(locale, "popover-heart")).catch(() => undefined) },
    {
      key: "already",
      label: t("apoyo.already"),
      onSelect: () => {
        const until = Date.now() + HEART_HIDE_MS;
        void firstrunStore().mutate((current) => ({ ...current, apoyoHeartHiddenUntil: until }));
        setNow(Date.now());
        announce((tr) => ({ message: tr("apoyo.thanks") }));
      },
    },
  ];
  return (
    <button
      type="button"
      className="icon-button heart-button"
      data-heart
      title={t("apoyo.heart")}
      aria-label={t("apoyo.heart")}
      onClick={(event) => {
        const box = event.currentTarget.getBoundingClientRect();
        openMenu(box.left, box.bottom, entries);
      }}
    >
      <Heart size={15} />
    </button>
  );
}
