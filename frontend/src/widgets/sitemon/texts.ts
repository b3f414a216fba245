import type { TextTable } from "../../i18n";

// The website monitor's own texts; other languages fall back to English.

export const es: TextTable = {
  name: "Website Monitor",
  placeholder: "ej. ejemplo.com",
  add: "Agregar sitio",
  refresh: "Volver a chequear todos",
  remove: "Quitar",
  open: "Abrir {url} en el navegador",
  checking: "chequeando…",
  offline: "sin respuesta",
  cfgWatch: "Vigilar en segundo plano",
  cfgWatchHelp:
    "Con esto apagado, los sitios se chequean solo cuando abrís el widget. Prendido, los chequea la app aunque el panel esté cerrado y te avisa cuando uno se cae.",
  cfgInterval: "Cada",
  cfgIntervalHelp: "Entre {min} y {max} minutos. El piso existe para no pegarle cada minuto al sitio de un tercero.",
  cfgRecovery: "Avisar también cuando vuelve",
  cfgRecoveryHelp: "La caída siempre se avisa; esto suma el aviso de que volvió a estar arriba.",
  unitMin: "min",
  unitHour: "h",
  watching: "Vigilando cada {every}",
  empty: {
    title: "Vigilá si tus sitios están arriba",
    hint: "Agregá una URL y la chequeo al abrir. Si querés que la vigile con el panel cerrado, prendelo en la config (click derecho).",
    cta: "Agregar una URL",
  },
};

export const en: TextTable = {
  name: "Website Monitor",
  placeholder: "e.g. example.com",
  add: "Add site",
  refresh: "Re-check all",
  remove: "Remove",
  open: "Open {url} in the browser",
  checking: "checking…",
  offline: "no response",
  cfgWatch: "Watch in the background",
  cfgWatchHelp:
    "With this off, sites are only checked when you open the widget. On, the app checks them even with the panel closed and tells you when one goes down.",
  cfgInterval: "Every",
  cfgIntervalHelp: "Between {min} and {max} minutes. The floor is there so we don't hit someone else's site every minute.",
  cfgRecovery: "Also tell me when it comes back",
  cfgRecoveryHelp: "A site going down always notifies; this adds the back-up notification.",
  unitMin: "min",
  unitHour: "h",
  watching: "Watching every {every}",
  empty: {
    title: "Keep an eye on whether your sites are up",
    hint: "Add a URL and it's checked on open. To have it watched with the panel closed, turn that on in its config (right-click).",
    cta: "Add a URL",
  },
};

// Other languages fall back to English.
export const pt = undefined;
export const fr = undefined;
export const de = undefined;
export const ja = undefined;
