import { MoreHorizontal, Pin, Search } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import type { SpaceName } from "../../widgets/spaces";
import type { MenuEntry } from "../../widgets/types";
import type { PanelMode } from "../panel-layout";
import { Logo } from "./Logo";
import { SpaceSwitcher } from "./SpaceSwitcher";

// The header of the normal layout: the logo, the spaces and the search, pin
// and "···" buttons.

export interface PanelHeadProps {
  mode: PanelMode;
  available: PanelMode[];
  onCycle: () => void;
  spaces: { name: SpaceName; hidden: boolean }[];
  space: SpaceName;
  unseen: ReadonlySet<string>;
  onSelectSpace: (name: SpaceName) => void;
  onMenu: (x: number, y: number, entries: MenuEntry[]) => void;
  searchButton: boolean;
  onSearch: () => void;
  pinned: boolean;
  onTogglePin: () => void;
  onMore: (event: React.MouseEvent<HTMLButtonElement>) => void;
  onDrag: (event: React.MouseEvent<HTMLElement>) => void;
  onAppMenu: (x: number, y: number) => void;
}

export function PanelHead(props: PanelHeadProps) {
  const { t } = useI18n();
  return (
    <header
      className="popover-head"
      onMouseDown={props.onDrag}
      onContextMenu={(event) => {
        if (event.defaultPrevented || event.shiftKey) return;
        event.preventDefault();
        props.onAppMenu(event.clientX, event.clientY);
      }}
    >
      <Logo mode={props.mode} available={props.available} onCycle={props.onCycle} />
      <SpaceSwitcher spaces={props.spaces} space={props.space} unseen={props.unseen} onSelect={props.onSelectSpace} onMenu={props.onMenu} />
      <span className="head-actions">
        {props.searchButton && (
          <button
            type="button"
            className="icon-button"
            aria-label={t("command.title")}
            title={t("command.title")}
            data-search
            data-tour-id="search"
            onClick={props.onSearch}
          >
            <Search size={15} />
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          aria-pressed={props.pinned}
          aria-label={t("app.pin.aria")}
          title={t(props.pinned ? "app.pin.on" : "app.pin.off")}
          onClick={props.onTogglePin}
        >
          <Pin size={15} />
        </button>
        <button type="button" className="icon-button" aria-label={t("app.overflow.title")} data-overflow onClick={props.onMore}>
          <MoreHorizontal size={15} />
        </button>
      </span>
    </header>
  );
}
