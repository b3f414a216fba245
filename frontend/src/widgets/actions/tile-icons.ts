// The icon each stored icon name draws, for the tiles and the form's icon picker.
import { Folder, Globe, Link, Mail, Play, Rocket, Star, Terminal, Webhook, Zap } from "../../ui/lucide";
import { type LucideIcon } from "lucide-react";

export const TILE_ICONS: Record<string, LucideIcon> = {
  zap: Zap,
  globe: Globe,
  webhook: Webhook,
  terminal: Terminal,
  folder: Folder,
  rocket: Rocket,
  play: Play,
  mail: Mail,
  star: Star,
  link: Link,
};
