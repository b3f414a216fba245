import type { TextTable } from "../../i18n";

// The task list's own texts; the other languages fall back to English.

const es: TextTable = {
  name: "Tareas",
  newTaskPlaceholder: "Nueva tarea…",
  add: "Agregar",
  empty: {
    title: "Anotá lo que tenés que hacer",
    hint: "Para listas que repetís seguido, mirá Checklists acá al lado.",
    cta: "Agregar primera tarea",
  },
  at: {
    snooze: {
      to: "{plazo} → {when}",
      other: "Otra hora…",
      "15m": "+15 min",
      "1h": "+1 hora",
      "3h": "+3 horas",
      tomorrow: "Mañana",
      monday: "El lunes",
    },
    overdue: "La hora ya pasó",
    set: "Poner hora",
    edit: "Cambiar hora",
    clear: "Quitar hora",
    unavailable: "Los avisos con hora todavía no están disponibles en esta versión: la hora queda guardada, pero no va a sonar.",
  },
  pending: { one: "{n} pendiente", other: "{n} pendientes" },
  clearDone: { one: "Limpiar {n} hecha", other: "Limpiar {n} hechas" },
  noPending: "Sin pendientes",
  hideCompleted: "Ocultar completadas",
  alertTitle: "Tarea",
  markUrgent: "Marcar urgente",
  removeUrgent: "Quitar urgente",
  edit: "Editar",
  editHint: "Enter guarda, Esc cancela",
  delete: "Borrar",
};

const en: TextTable = {
  name: "Tasks",
  newTaskPlaceholder: "New task…",
  add: "Add",
  empty: {
    title: "Jot down what you need to do",
    hint: "For lists you repeat often, check out Checklists right next to this.",
    cta: "Add your first task",
  },
  at: {
    snooze: {
      to: "{plazo} → {when}",
      other: "Another time…",
      "15m": "+15 min",
      "1h": "+1 hour",
      "3h": "+3 hours",
      tomorrow: "Tomorrow",
      monday: "Monday",
    },
    overdue: "That time has passed",
    set: "Set time",
    edit: "Change time",
    clear: "Remove time",
    unavailable: "Timed reminders are not available in this version yet: the time is kept, but it will not ring.",
  },
  pending: { one: "{n} pending task", other: "{n} pending tasks" },
  clearDone: { one: "Clear {n} completed task", other: "Clear {n} completed tasks" },
  noPending: "Nothing pending",
  hideCompleted: "Hide completed",
  alertTitle: "Task",
  markUrgent: "Mark urgent",
  removeUrgent: "Remove urgent",
  edit: "Edit",
  editHint: "Enter saves, Esc cancels",
  delete: "Delete",
};

export const texts = { es, en };
