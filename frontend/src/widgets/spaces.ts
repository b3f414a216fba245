import type { LucideIcon } from "lucide-react";
import {
  Activity,
  Braces,
  Briefcase,
  CalendarDays,
  ChartPie,
  DollarSign,
  Flame,
  Fuel,
  Gamepad2,
  Gauge,
  Globe,
  LayoutGrid,
  Library,
  ListChecks,
  Megaphone,
  MonitorPlay,
  MonitorSmartphone,
  Puzzle,
  Rocket,
  Sigma,
  Smile,
  Target,
  Terminal,
  TrendingUp,
  Users,
  Zap,
} from "./icons";

// The fixed spaces and built-in tabs widgets are sorted into.

export const SPACES = ["Personal", "Productivity", "Dev", "Business", "Ocio"] as const;
export type SpaceName = (typeof SPACES)[number];
export const DEFAULT_SPACE: SpaceName = "Personal";

export const SPACE_ICONS: Record<SpaceName, LucideIcon> = {
  Personal: Smile,
  Productivity: Target,
  Dev: Terminal,
  Business: Briefcase,
  Ocio: Gamepad2,
};

export interface BuiltinTab {
  id: string;
  label: string;
  icon: LucideIcon;
  space: SpaceName;
}

export const BUILTIN_TABS: readonly BuiltinTab[] = [
  { id: "quick", label: "Quick", icon: Zap, space: "Personal" },
  { id: "calendar", label: "Calendario", icon: CalendarDays, space: "Personal" },
  { id: "saved", label: "Guardados", icon: Library, space: "Personal" },
  { id: "math", label: "Math", icon: Sigma, space: "Personal" },
  { id: "finance", label: "Finanzas", icon: DollarSign, space: "Personal" },
  { id: "share", label: "Compartir", icon: MonitorSmartphone, space: "Personal" },
  { id: "others", label: "Otros", icon: Puzzle, space: "Personal" },
  { id: "productivity", label: "Productivity", icon: ListChecks, space: "Productivity" },
  { id: "focus", label: "Focus", icon: Target, space: "Productivity" },
  { id: "quota", label: "Cuota IA", icon: Fuel, space: "Productivity" },
  { id: "dev", label: "Dev tools", icon: Braces, space: "Dev" },
  { id: "info", label: "Info", icon: Activity, space: "Dev" },
  { id: "dashboards", label: "Dashboards", icon: Gauge, space: "Business" },
  { id: "marketing", label: "Marketing", icon: Megaphone, space: "Business" },
  { id: "media", label: "Media", icon: MonitorPlay, space: "Ocio" },
  { id: "games", label: "Games", icon: Gamepad2, space: "Ocio" },
  { id: "relax", label: "Relax", icon: Flame, space: "Ocio" },
];

export const QUICK_TAB = "quick";
export const FALLBACK_TAB = "others";

const TAB_BY_ID = new Map(BUILTIN_TABS.map((tab) => [tab.id, tab]));

export function builtinTab(id: string): BuiltinTab | undefined {
  return TAB_BY_ID.get(id);
}

export function isBuiltinTab(id: string): boolean {
  return TAB_BY_ID.has(id);
}

export function isSpaceName(value: unknown): value is SpaceName {
  return typeof value === "string" && (SPACES as readonly string[]).includes(value);
}

export const DASHBOARD_ICONS: Record<string, LucideIcon> = {
  gauge: Gauge,
  chart: TrendingUp,
  pie: ChartPie,
  money: DollarSign,
  mega: Megaphone,
  users: Users,
  globe: Globe,
  rocket: Rocket,
  grid: LayoutGrid,
};

export function dashboardIcon(key: string | undefined): LucideIcon {
  return (key !== undefined && DASHBOARD_ICONS[key]) || Gauge;
}
