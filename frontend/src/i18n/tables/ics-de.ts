// The calendar-file dialog's texts in one language; the frame table of that
// language holds them under "ics".

export const icsDe = {
  title: "Kalendereinladung",
  openCommand: ".ics öffnen…",
  openCommandHint: "Eine Kalendereinladung, um sie an Google Kalender zu senden",
  fromFile: "Datei",
  fileKind: "Kalendereinladung",
  untitled: "(ohne Titel)",
  repeats: "Wiederholt sich",
  toGoogle: "Google Kalender",
  googleAgain: "Erneut öffnen",
  googleOpened: "Google Kalender wurde im Browser geöffnet. Dort speicherst du den Termin.",
  toLocal: "In Trovane eintragen",
  savedLocal: "In Trovane eingetragen",
  toOsCalendar: "In Kalender öffnen",
  alarmPre: "Erinnere mich",
  alarmMinutes: "Minuten vorher",
  alarmMinutesAfter: "Minuten vorher, mit einem Wecker",
  alarmSet: "Um {time} klingelt ein Wecker.",
  alarmSetPre: "Um {time} klingelt ein Wecker, mit einer Vorwarnung {min} Minuten vorher.",
  alarmOff: "Der Termin ist eingetragen, aber das Widget Wecker ist in den Einstellungen aus, deshalb konnte ich keine Erinnerung setzen.",
  alarmNoTime: "Das ist ein ganztägiger Termin: Es gibt keine Uhrzeit zum Klingeln, also wurde kein Wecker gestellt.",
  alarmPast: "Der Termin ist schon vorbei, also wurde kein Wecker gestellt.",
  localOff: "Das Widget Kalender ist in den Einstellungen aus. Schalte es ein, um hier einzutragen.",
  openAnother: "Andere .ics öffnen…",
  empty: "Die Datei enthält keinen Termin, den ich lesen kann.",
  methodCancel:
    "Achtung: Diese Datei SAGT ein Meeting AB, sie legt keins an. Wenn du sie hinzufügst, entsteht genau der Termin, der dir gerade abgesagt wurde.",
  methodReply: "Achtung: Diese Datei ist die ANTWORT von jemandem auf deine Einladung, keine Einladung an dich.",
  privateSession: "Du bist in einer privaten Sitzung: Was du hier einträgst, geht beim Schließen verloren.",
  tooMany: {
    one: "In der Datei ist noch 1 weiterer Termin, der nicht mehr hineinpasste. Eine Datei mit vielen Terminen importierst du besser über Google Kalender (Einstellungen → Importieren).",
    other:
      "In der Datei sind noch {n} weitere Termine, die nicht mehr hineinpassten. Eine Datei mit vielen Terminen importierst du besser über Google Kalender (Einstellungen → Importieren).",
  },
  warn: {
    tzUnknown:
      "Ich konnte die Zeitzone der Datei nicht auflösen: Die Uhrzeit geht unverändert als deine Ortszeit raus. Prüfe sie vor dem Speichern mit der E-Mail.",
    assumedEnd: "Die Datei sagt nicht, wann der Termin endet: Ich habe eine Stunde angenommen.",
    exceptions: "Das ist eine Serie mit von Hand gestrichenen oder hinzugefügten Daten: Die reisen nicht mit, nur die Wiederholung.",
    truncated: "Ein Text war sehr lang und ich habe ihn gekürzt.",
    recurrencePatch: "Das ändert EIN Datum einer Serie, die nicht in der Datei ist: Es wird als einzelner Termin hinzugefügt.",
  },
};
