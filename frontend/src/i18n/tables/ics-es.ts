// The calendar-file dialog's texts in one language; the frame table of that
// language holds them under "ics".

export const icsEs = {
  title: "Invitación de calendario",
  openCommand: "Abrir un .ics…",
  openCommandHint: "Una invitación de calendario, para mandarla a Google Calendar",
  fromFile: "Archivo",
  fileKind: "Invitación de calendario",
  untitled: "(sin título)",
  repeats: "Se repite",
  toGoogle: "Google Calendar",
  googleAgain: "Abrir de nuevo",
  googleOpened: "Se abrió Google Calendar en el navegador. Ahí lo guardás vos.",
  toLocal: "Agendar en Trovane",
  savedLocal: "Agendado en Trovane",
  toOsCalendar: "Abrir en Calendario",
  alarmPre: "Avisarme",
  alarmMinutes: "Minutos de anticipación",
  alarmMinutesAfter: "minutos antes, con una alarma",
  alarmSet: "Te va a sonar una alarma a las {time}.",
  alarmSetPre: "Te va a sonar una alarma a las {time}, con un aviso {min} minutos antes.",
  alarmOff: "Lo agendé, pero el widget Alarmas está apagado en Ajustes y no pude poner el aviso.",
  alarmNoTime: "Es un evento de día entero: no hay una hora a la que sonar, así que no puse alarma.",
  alarmPast: "Ya pasó, así que no puse alarma.",
  localOff: "El widget Calendario está apagado en Ajustes. Prendelo para agendar acá.",
  openAnother: "Abrir otro .ics…",
  empty: "El archivo no trae ningún evento que pueda leer.",
  methodCancel: "Ojo: este archivo CANCELA una reunión, no la crea. Si lo agregás, te vas a crear el evento que te acaban de dar de baja.",
  methodReply: "Ojo: este archivo es la RESPUESTA de alguien a una invitación tuya, no una invitación para vos.",
  privateSession: "Estás en una sesión privada: lo que agendes acá se pierde al cerrarla.",
  tooMany: {
    one: "Hay 1 evento más en el archivo que no entró. Para un archivo con muchos, conviene importarlo desde Google Calendar (Configuración → Importar).",
    other:
      "Hay {n} eventos más en el archivo que no entraron. Para un archivo con muchos, conviene importarlo desde Google Calendar (Configuración → Importar).",
  },
  warn: {
    tzUnknown: "No pude resolver la zona horaria del archivo: la hora se manda tal cual, como hora local tuya. Verificala contra el mail antes de guardar.",
    assumedEnd: "El archivo no dice cuándo termina: le puse una hora de duración.",
    exceptions: "Es una serie con fechas canceladas o agregadas a mano: eso no viaja, sólo la repetición.",
    truncated: "Algún texto era muy largo y lo recorté.",
    recurrencePatch: "Esto modifica UNA fecha de una serie que no está en el archivo: se va a agregar como evento suelto.",
  },
};
