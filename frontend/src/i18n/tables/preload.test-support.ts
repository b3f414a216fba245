import { LOCALES } from "../languages";
import { loadFrameTables } from "./index";

await Promise.all(LOCALES.map((code) => loadFrameTables(code)));
