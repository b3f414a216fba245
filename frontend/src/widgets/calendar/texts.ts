import type { TextTable } from "../../i18n";

// The calendar's own texts, in Spanish and English.

export const es: TextTable = {
  name: "Calendario",
  prevMonth: "Mes anterior",
  nextMonth: "Mes siguiente",
  today: "Hoy",
  tomorrow: "Mañana",
  goto: "Ir a mes / año",
  noEvents: "Sin nada este día.",
  add: "Agregar",
  edit: "Editar",
  delete: "Borrar",
  addPlaceholder: "Agregar al día…",
  viewMonth: "Mes",
  viewUpcoming: "Próximos",
  noUpcoming: "Nada agendado de hoy en adelante.",
  jumpToDay: "Ver este día en el mes",
};

export const en: TextTable = {
  name: "Calendar",
  prevMonth: "Previous month",
  nextMonth: "Next month",
  today: "Today",
  tomorrow: "Tomorrow",
  goto: "Go to month / year",
  noEvents: "Nothing for this day.",
  add: "Add",
  edit: "Edit",
  delete: "Delete",
  addPlaceholder: "Add to this day…",
  viewMonth: "Month",
  viewUpcoming: "Upcoming",
  noUpcoming: "Nothing scheduled from today on.",
  jumpToDay: "Show this day in the month",
};

export const texts = { es, en };

// Spanish and English only: the other languages read the English texts through their fallback.
export const pt = undefined;
export const fr = undefined;
export const de = undefined;
export const ja = undefined;
