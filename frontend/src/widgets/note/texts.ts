import type { TextTable } from "../../i18n";

// The notes widget's texts; Spanish is the source.

const colorEs = { yellow: "Amarillo", pink: "Rosa", orange: "Naranja", blue: "Azul", green: "Verde", purple: "Violeta" };
const colorEn = { yellow: "Yellow", pink: "Pink", orange: "Orange", blue: "Blue", green: "Green", purple: "Purple" };

export const es: TextTable = {
  name: "Quick Note",
  tabFallback: "Nota",
  newTab: "Nota nueva",
  deleteTab: "Borrar nota",
  placeholder: "Escribí algo para no olvidarte…",
  stick: "Pinear",
  unstick: "Despinear",
  focusStickyTitle: "Traer este sticky al frente",
  colorTitle: "Elegir el papel de esta nota",
  color: colorEs,
  colorNone: "Sin color",
  pinnedOn: "Siempre encima — click para soltar",
  pinnedOff: "Mantener este sticky encima de las demás ventanas",
  unstickTitle: "Sacar este sticky del escritorio (la nota no se borra)",
  stickyGone: "Esta nota ya no existe.",
  saved: "Guardado",
};

export const en: TextTable = {
  name: "Quick Note",
  tabFallback: "Note",
  newTab: "New note",
  deleteTab: "Delete note",
  placeholder: "Write something so you don't forget…",
  stick: "Pin",
  unstick: "Unpin",
  focusStickyTitle: "Bring this sticky to the front",
  colorTitle: "Pick this note's paper",
  color: colorEn,
  colorNone: "No colour",
  pinnedOn: "Always on top — click to release",
  pinnedOff: "Keep this sticky above other windows",
  unstickTitle: "Take this sticky off the desktop (the note stays)",
  stickyGone: "This note no longer exists.",
  saved: "Saved",
};

// The other languages fall back to English.
export const pt = undefined;
export const fr = undefined;
export const de = undefined;
export const ja = undefined;
