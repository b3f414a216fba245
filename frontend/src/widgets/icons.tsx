import { forwardRef, useSyncExternalStore } from "react";
import type { LucideIcon, LucideProps } from "lucide-react";

// The registry's icons stand in for lucide's: each renders the real icon
// once the icon chunk is here, and until then an empty icon box of the same
// size, so the entry chunk carries no drawings. The popover waits for the
// chunk before its first render; other windows load it at boot.

type IconSet = typeof import("./icon-set");
export type IconName = keyof IconSet;

let icons: IconSet | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

// Settles once the drawings are here; a failed load is tried again next time.
export function loadIcons(): Promise<void> {
  loading ??= import("./icon-set").then(
    (unit) => {
      icons = unit;
      for (const listener of [...listeners]) listener();
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

export const iconsLoaded = (): boolean => icons !== null;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const current = (): IconSet | null => icons;

export function lazyIcon(name: IconName): LucideIcon {
  const Icon = forwardRef<SVGSVGElement, LucideProps>(function LazyIcon(props, ref) {
    const set = useSyncExternalStore(subscribe, current, current);
    if (set !== null) {
      const Real = set[name];
      return <Real ref={ref} {...props} />;
    }
    void loadIcons().catch(() => undefined);
    const { size = 24, className, style } = props;
    return (
      <svg
        ref={ref}
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        className={className === undefined ? "lucide" : `lucide ${className}`}
        style={style}
        aria-hidden="true"
      />
    );
  });
  // The drawing's own name once it is here (menus sent to other windows name icons by it).
  Object.defineProperty(Icon, "displayName", { get: () => icons?.[name].displayName ?? name, configurable: true });
  return Icon;
}

export const Activity = lazyIcon("Activity");
export const AlertTriangle = lazyIcon("AlertTriangle");
export const AppWindow = lazyIcon("AppWindow");
export const ArrowRightLeft = lazyIcon("ArrowRightLeft");
export const BellRing = lazyIcon("BellRing");
export const Boxes = lazyIcon("Boxes");
export const Braces = lazyIcon("Braces");
export const Briefcase = lazyIcon("Briefcase");
export const CalendarDays = lazyIcon("CalendarDays");
export const ChartPie = lazyIcon("ChartPie");
export const Clipboard = lazyIcon("Clipboard");
export const ClipboardCheck = lazyIcon("ClipboardCheck");
export const Clock = lazyIcon("Clock");
export const Construction = lazyIcon("Construction");
export const Cpu = lazyIcon("Cpu");
export const DollarSign = lazyIcon("DollarSign");
export const FileSearch = lazyIcon("FileSearch");
export const Flame = lazyIcon("Flame");
export const Fuel = lazyIcon("Fuel");
export const Gamepad2 = lazyIcon("Gamepad2");
export const Gauge = lazyIcon("Gauge");
export const Globe = lazyIcon("Globe");
export const Grape = lazyIcon("Grape");
export const Heart = lazyIcon("Heart");
export const Hourglass = lazyIcon("Hourglass");
export const Image = lazyIcon("Image");
export const LayoutGrid = lazyIcon("LayoutGrid");
export const Library = lazyIcon("Library");
export const Link = lazyIcon("Link");
export const ListChecks = lazyIcon("ListChecks");
export const Megaphone = lazyIcon("Megaphone");
export const MonitorPlay = lazyIcon("MonitorPlay");
export const MonitorSmartphone = lazyIcon("MonitorSmartphone");
export const Music = lazyIcon("Music");
export const Newspaper = lazyIcon("Newspaper");
export const NotebookPen = lazyIcon("NotebookPen");
export const PictureInPicture2 = lazyIcon("PictureInPicture2");
export const Puzzle = lazyIcon("Puzzle");
export const QrCode = lazyIcon("QrCode");
export const Rocket = lazyIcon("Rocket");
export const Sigma = lazyIcon("Sigma");
export const Smile = lazyIcon("Smile");
export const SquarePen = lazyIcon("SquarePen");
export const Star = lazyIcon("Star");
export const Target = lazyIcon("Target");
export const Terminal = lazyIcon("Terminal");
export const Timer = lazyIcon("Timer");
export const TrendingUp = lazyIcon("TrendingUp");
export const Users = lazyIcon("Users");
export const Webhook = lazyIcon("Webhook");
export const Zap = lazyIcon("Zap");
