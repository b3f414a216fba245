import type { TextValues } from "../../i18n";
import type { MenuEntry, MenuItem } from "../../widgets/types";
import type { PaletteItem } from "../palette/model";

// The application menu ("···" and a right-click on the chrome), its launch
// submenu, and the words that make some of its entries findable.

type T = (key: string, values?: TextValues) => string;

export type MenuSection = "view" | "do" | "help" | "exit";
const SECTIONS: readonly MenuSection[] = ["view", "do", "help", "exit"];

export interface AppMenuItem {
  id: string;
  section: MenuSection;
  label: string;
  icon?: MenuItem["icon"];
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  checked?: boolean;
  run?: () => void;
  submenu?: MenuEntry[];
  searchable?: readonly string[];
}

export const SEARCH_WORDS = {
  notifs: [
    "notificaciones",
    "notifications",
    "centro de notificaciones",
    "notification center",
    "avisos",
    "alertas",
    "alerts",
    "campana",
    "bell",
    "historial",
    "history",
    "sin ver",
    "unread",
  ],
  ics: [
    "ics",
    "ical",
    "icalendar",
    "invitación",
    "invitacion",
    "invite",
    "calendario",
    "calendar",
    "google calendar",
    "reunión",
    "reunion",
    "meeting",
    "outlook",
    "importar",
    "import",
  ],
  shortcuts: ["atajos", "teclado", "shortcuts", "keyboard", "hotkeys", "teclas", "keys"],
  support: [
    "apoyar",
    "apoyo",
    "donar",
    "donacion",
    "propina",
    "cafe",
    "invitame un cafe",
    "support",
    "donate",
    "donation",
    "sponsor",
    "coffee",
    "tip",
    "buy me a coffee",
  ],
} as const;

// What the menu can do here. An entry whose action is missing is left out.
export interface AppMenuContext {
  t: T;
  tn: (key: string, count: number, values?: TextValues) => string;
  desktop: boolean;
  docked: boolean;
  dockingAllowed: boolean;
  compact: boolean;
  theme: "light" | "dark" | null;
  accent: "blue" | "red";
  hiddenSpaces: readonly string[];
  hiddenTabs: readonly { key: string; label: string }[];
  revealHidden: boolean;
  collapsibleCount: number;
  allCollapsed: boolean;
  unseenNotifications: number;
  launchSubmenu: MenuEntry[];
  setTheme: (theme: "light" | "dark" | null) => void;
  setAccent: (accent: "blue" | "red") => void;
  openAppearance: () => void;
  unhideSpace: (name: string) => void;
  unhideTab: (name: string) => void;
  toggleRevealHidden: () => void;
  openCatalog: () => void;
  newTab: () => void;
  openSettings: () => void;
  openShortcuts: () => void;
  quit: () => void;
  // Parts that plug into the menu; absent until they exist.
  enterDocked?: () => void;
  leaveDocked?: () => void;
  toggleCompact?: () => void;
  toggleCollapseAll?: () => void;
  openNotifications?: () => void;
  openIcs?: () => void;
  startTour?: () => void;
  openSupport?: () => void;
  openAbout?: () => void;
}

export function appMenuItems(c: AppMenuContext): AppMenuItem[] {
  const { t } = c;
  const items: AppMenuItem[] = [];
  const add = (item: AppMenuItem | false | undefined) => item && items.push(item);
  const choice = (key: string, label: string, checked: boolean, run: () => void): MenuItem => ({ key, label, checked, onSelect: run });

  add({
    id: "theme",
    section: "view",
    label: t("app.themePick.title"),
    hint: t("app.themePick.hint"),
    submenu: [
      choice("theme:light", t("app.themePick.light"), c.theme === "light", () => c.setTheme("light")),
      choice("theme:dark", t("app.themePick.dark"), c.theme === "dark", () => c.setTheme("dark")),
      choice("theme:system", t("app.themePick.system"), c.theme === null, () => c.setTheme(null)),
      "separator",
      choice("accent:blue", t("settings.appearance.accentBlue"), c.accent === "blue", () => c.setAccent("blue")),
      choice("accent:red", t("settings.appearance.accentRed"), c.accent === "red", () => c.setAccent("red")),
      "separator",
      { key: "appearance:more", label: t("app.themePick.more"), onSelect: c.openAppearance },
    ],
  });
  add(c.desktop && c.dockingAllowed && !c.docked && c.enterDocked && { id: "rail", section: "view", label: t("app.rightEdge.enter"), run: c.enterDocked });
  // Docked, the way back to the popover.
  add(c.docked && c.leaveDocked && { id: "rail", section: "view", label: t("app.rightEdge.exit"), run: c.leaveDocked });
  add(
    c.desktop &&
      !c.docked &&
      c.toggleCompact && { id: "compact", section: "view", label: t(c.compact ? "app.compactRail.exit" : "app.compactRail.enter"), run: c.toggleCompact },
  );
  const hiddenCount = c.hiddenSpaces.length + c.hiddenTabs.length;
  add(
    hiddenCount > 0 && {
      id: "unhide",
      section: "view",
      label: t("app.unhideMenu", { n: hiddenCount }),
      hint: t("app.unhideMenuHint"),
      submenu: [
        ...c.hiddenSpaces.map((name): MenuItem => ({ key: `space:${name}`, label: t(`spaces.${name}`), onSelect: () => c.unhideSpace(name) })),
        ...c.hiddenTabs.map((tab): MenuItem => ({ key: `tab:${tab.key}`, label: tab.label, onSelect: () => c.unhideTab(tab.key) })),
        "separator",
        {
          key: "revealHidden",
          label: t(c.revealHidden ? "app.hideHidden" : "app.showHidden"),
          title: c.revealHidden ? undefined : t("app.showHiddenHint"),
          onSelect: c.toggleRevealHidden,
        },
      ],
    },
  );
  add(
    c.collapsibleCount > 1 &&
      c.toggleCollapseAll && { id: "collapseAll", section: "view", label: t(c.allCollapsed ? "app.expandAll" : "app.collapseAll"), run: c.toggleCollapseAll },
  );
  add({ id: "launch", section: "do", label: t("app.launchWidget"), hint: t("app.launchWidgetHint"), submenu: c.launchSubmenu });
  add(
    c.openNotifications && {
      id: "notifs",
      section: "do",
      label: c.unseenNotifications > 0 ? c.tn("notifCenter.openUnread", c.unseenNotifications) : t("notifCenter.open"),
      run: c.openNotifications,
      searchable: SEARCH_WORDS.notifs,
    },
  );
  add(
    c.desktop &&
      c.openIcs && { id: "ics", section: "do", label: t("ics.openCommand"), hint: t("ics.openCommandHint"), run: c.openIcs, searchable: SEARCH_WORDS.ics },
  );
  add({ id: "catalog", section: "do", label: t("catalog.open"), run: c.openCatalog });
  add(!c.docked && { id: "newTab", section: "do", label: t("app.newTab"), run: c.newTab });
  add(!c.docked && { id: "settings", section: "help", label: t("app.settings"), run: c.openSettings });
  add(!c.docked && c.startTour && { id: "tour", section: "help", label: t("app.overflow.tour"), run: c.startTour });
  add({
    id: "shortcuts",
    section: "help",
    label: t("shortcuts.menu"),
    hint: t("shortcuts.menuHint"),
    run: c.openShortcuts,
    searchable: SEARCH_WORDS.shortcuts,
  });
  add(c.openSupport && { id: "support", section: "help", label: t("apoyo.heart"), run: c.openSupport, searchable: SEARCH_WORDS.support });
  add(c.openAbout && { id: "about", section: "help", label: t("about.title"), run: c.openAbout });
  add(c.desktop && { id: "quit", section: "exit", label: t("app.overflow.quit"), danger: true, run: c.quit });
  return items;
}

// Menu entries, a separator between non-empty sections.
export function menuEntries(items: readonly AppMenuItem[]): MenuEntry[] {
  const entries: MenuEntry[] = [];
  for (const section of SECTIONS) {
    const here = items.filter((item) => item.section === section);
    if (here.length === 0) continue;
    if (entries.length > 0) entries.push("separator");
    for (const item of here) {
      entries.push({
        key: item.id,
        label: item.label,
        icon: item.icon,
        title: item.hint,
        danger: item.danger,
        disabled: item.disabled,
        checked: item.checked,
        onSelect: item.run,
        submenu: item.submenu,
      });
    }
  }
  return entries;
}

// The entries the command palette finds by their words.
export function paletteActions(items: readonly AppMenuItem[]): PaletteItem[] {
  return items
    .filter((item) => item.searchable && item.run)
    .map((item) => ({ id: `action:${item.id}`, name: item.label, altNames: [...item.searchable!], kind: "action", icon: item.icon, run: item.run }));
}

// ---- hotkeys ---------------------------------------------------------------

const MODIFIER_LABELS: Record<string, string> = {
  ctrl: "Ctrl",
  control: "Ctrl",
  alt: "Alt",
  option: "Alt",
  shift: "Shift",
  super: "Super",
  cmd: "Super",
  command: "Super",
  meta: "Super",
};

// "ctrl+alt+super+KeyW" shows "Ctrl+Alt+Super+W": the key is Super on Linux desktops.
export function formatHotkey(stored: string): string {
  return stored
    .split("+")
    .map((name) => MODIFIER_LABELS[name.toLowerCase()] ?? name.replace(/^Key(.)$/, "$1").replace(/^Digit(\d)$/, "$1"))
    .join("+");
}

const MODIFIER_CODES = /^(Control|Alt|Shift|Meta|OS|Super)(Left|Right)?$/;

// The pressed modifiers (ctrl, alt, shift, super) and the physical key; null
// without a modifier or for a modifier alone.
export function recordHotkey(event: Pick<KeyboardEvent, "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "code">): string | null {
  const modifiers = [event.ctrlKey && "ctrl", event.altKey && "alt", event.shiftKey && "shift", event.metaKey && "super"].filter(
    (name): name is string => typeof name === "string",
  );
  if (modifiers.length === 0 || event.code === "" || MODIFIER_CODES.test(event.code)) return null;
  return [...modifiers, event.code].join("+");
}
