import type { Locale } from "../languages";
import type { TextTable } from "../translator";
import { de } from "./de";
import { en } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { ja } from "./ja";
import { pt } from "./pt";

// The frame's built-in texts; every language holds the same keys (a test
// fails the build otherwise).
export const FRAME_TABLES: Record<Locale, TextTable> = { es, en, pt, fr, de, ja };
