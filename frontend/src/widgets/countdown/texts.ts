import type { TextTable } from "../../i18n";

// The countdown widget's texts; Spanish is the source.

export const es: TextTable = {
  name: "Countdown",
  float: { name: "Countdown flotante" },
  empty: "Todavía no hay cuentas regresivas.",
  label: "Evento",
  labelPlaceholder: "¿Qué esperás?",
  date: "Fecha",
  time: "Hora",
  add: "Agregar",
  remove: "Borrar",
  floatRow: "Flotar",
  floatRowTitle: "Abrir una ventanita flotante con esta cuenta",
  done: "¡Llegó!",
  broken: "Esta cuenta regresiva no tiene fecha.",
  badDate: "Elegí una fecha y una hora válidas.",
  full: "Ya hay 100 eventos: borrá alguno.",
  minutes: "Minutos",
  modeIn: "Dentro de",
  modeAt: "A las",
  view: "Vista",
  viewDigits: "Dígitos",
  viewRing: "Anillo",
  viewBar: "Barra",
  notify: "Avisarme al terminar",
  create: "Crear ventanita",
  past: "Ese momento ya pasó: la ventanita nacería en 00:00.",
  desktopOnly: "Las ventanitas flotantes son de escritorio.",
  openFailed: "No pude abrir la ventanita: {error}",
  newFloat: "Nueva ventanita",
};

export const en: TextTable = {
  name: "Countdown",
  float: { name: "Floating countdown" },
  empty: "No countdowns yet.",
  label: "Event",
  labelPlaceholder: "What are you waiting for?",
  date: "Date",
  time: "Time",
  add: "Add",
  remove: "Delete",
  floatRow: "Float",
  floatRowTitle: "Open a floating window with this countdown",
  done: "It's here!",
  broken: "This countdown has no date.",
  badDate: "Pick a valid date and time.",
  full: "There are 100 events already: delete one.",
  minutes: "Minutes",
  modeIn: "In",
  modeAt: "At",
  view: "View",
  viewDigits: "Digits",
  viewRing: "Ring",
  viewBar: "Bar",
  notify: "Notify me when it ends",
  create: "Create floating window",
  past: "That moment has passed: the window would start at 00:00.",
  desktopOnly: "Floating windows are a desktop feature.",
  openFailed: "Couldn't open the floating window: {error}",
  newFloat: "New floating window",
};

// The other languages fall back to English.
export const pt = undefined;
export const fr = undefined;
export const de = undefined;
export const ja = undefined;
