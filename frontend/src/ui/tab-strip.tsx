import type { LucideIcon } from "lucide-react";
import { onTabListKey } from "./index";

export interface StripTab {
  id: string;
  label: string;
  icon?: LucideIcon;
  count?: number;
}

export interface TabStripProps {
  tabs: StripTab[];
  active: string;
  onChange: (id: string) => void;
}

// The tabs inside a widget; a single tab needs no strip.
export function TabStrip({ tabs, active, onChange }: TabStripProps) {
  if (tabs.length < 2) return null;
  const selected = tabs.some((tab) => tab.id === active) ? active : tabs[0]!.id;
  return (
    <div className="tab-strip" role="tablist" onKeyDown={(event) => onTabListKey(event)}>
      {tabs.map(({ id, label, icon: Icon, count }) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={id === selected}
          tabIndex={id === selected ? 0 : -1}
          title={label}
          onClick={() => onChange(id)}
        >
          {Icon && <Icon size={14} aria-hidden="true" />}
          <span>{label}</span>
          {count !== undefined && count > 0 && <span className="count">{count}</span>}
        </button>
      ))}
    </div>
  );
}
