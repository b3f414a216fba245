import { loadIcons } from "./icons";

// Files that render (a document) start with the drawings loaded; the others
// never draw, and the drawings' modules take a third of a second to load.
if (typeof document !== "undefined") await loadIcons();
