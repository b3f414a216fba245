import { useI18n } from "../../i18n";
import { onTabListKey } from "../../ui";
import type { ShownItem } from "../../widgets/layout";
import { builtinTab, SPACE_ICONS, type SpaceName } from "../../widgets/spaces";
import type { MenuEntry } from "../../widgets/types";
import { hideEntry } from "./hiding";

export interface SpaceSwitcherProps {
  spaces: ShownItem<SpaceName>[];
  space: SpaceName;
  // Tabs with a widget not seen yet: their space gets a dot.
  unseen: ReadonlySet<string>;
  onSelect: (name: SpaceName) => void;
  onMenu: (x: number, y: number, entries: MenuEntry[]) => void;
}

// One icon per space in the header; its context menu hides or brings it back.
export function SpaceSwitcher({ spaces, space, unseen, onSelect, onMenu }: SpaceSwitcherProps) {
  const { t } = useI18n();
  return (
    <div className="space-switcher" role="tablist" aria-label={t("app.spacesAria")} onKeyDown={(event) => onTabListKey(event)}>
      {spaces.map((item) => (
        <SpaceButton
          key={item.name}
          item={item}
          active={item.name === space}
          unseen={unseen}
          onSelect={onSelect}
          onContextMenu={(event) => {
            event.preventDefault();
            onMenu(event.clientX, event.clientY, [hideEntry(t, "space", item.name, item.hidden, spaces.filter((s) => !s.hidden).length <= 1)]);
          }}
          badge
        />
      ))}
    </div>
  );
}

// One space's tab: its icon, a dot when one of its tabs has a widget not seen
// yet, and with `badge` the "hidden" badge of a hidden space.
export function SpaceButton({
  item,
  active,
  unseen,
  onSelect,
  onContextMenu,
  badge = false,
}: {
  item: ShownItem<SpaceName>;
  active: boolean;
  unseen: ReadonlySet<string>;
  onSelect: (name: SpaceName) => void;
  onContextMenu: (event: React.MouseEvent) => void;
  badge?: boolean;
}) {
  const { t } = useI18n();
  const Icon = SPACE_ICONS[item.name];
  const dot = !active && [...unseen].some((tab) => (builtinTab(tab)?.space ?? "") === item.name);
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      tabIndex={active ? 0 : -1}
      className={`space-button${item.hidden ? " hidden-item" : ""}`}
      title={t(`spaces.${item.name}`)}
      data-space={item.name}
      onClick={() => onSelect(item.name)}
      onContextMenu={onContextMenu}
    >
      <Icon size={16} aria-hidden="true" />
      {dot && <span className="dot" />}
      {badge && item.hidden && <span className="badge">{t("app.hiddenBadge")}</span>}
    </button>
  );
}
