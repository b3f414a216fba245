import type { Locale } from "../languages";
import type { TextTable } from "../text-table";
import { de } from "./de";
import { en } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { ja } from "./ja";
import { pt } from "./pt";

// Every language's table, for the checks that read them whole.
export const ALL_TABLES: Record<Locale, TextTable> = { es, en, pt, fr, de, ja };
