import { loadIcons } from "./icons";

await loadIcons();
