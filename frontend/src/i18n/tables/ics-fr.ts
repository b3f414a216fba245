// The calendar-file dialog's texts in one language; the frame table of that
// language holds them under "ics".

export const icsFr = {
  title: "Invitation d’agenda",
  openCommand: "Ouvrir un .ics…",
  openCommandHint: "Une invitation d’agenda, pour l’envoyer vers Google Agenda",
  fromFile: "Fichier",
  fileKind: "Invitation d’agenda",
  untitled: "(sans titre)",
  repeats: "Se répète",
  toGoogle: "Google Agenda",
  googleAgain: "Rouvrir",
  googleOpened: "Google Agenda s’est ouvert dans le navigateur. C’est là que vous l’enregistrez.",
  toLocal: "Ajouter à Trovane",
  savedLocal: "Ajouté à Trovane",
  toOsCalendar: "Ouvrir dans Calendrier",
  alarmPre: "Me prévenir",
  alarmMinutes: "Minutes d’avance",
  alarmMinutesAfter: "minutes avant, avec une alarme",
  alarmSet: "Une alarme sonnera à {time}.",
  alarmSetPre: "Une alarme sonnera à {time}, avec un rappel {min} minutes avant.",
  alarmOff: "C’est dans l’agenda, mais le widget Alarmes est désactivé dans les Réglages et je n’ai pas pu créer le rappel.",
  alarmNoTime: "C’est un événement sur toute la journée : pas d’heure à laquelle sonner, donc pas d’alarme.",
  alarmPast: "C’est déjà passé, donc pas d’alarme.",
  localOff: "Le widget Calendrier est désactivé dans les Réglages. Activez-le pour l’ajouter ici.",
  openAnother: "Ouvrir un autre .ics…",
  empty: "Ce fichier ne contient aucun événement lisible.",
  methodCancel: "Attention : ce fichier ANNULE une réunion, il ne la crée pas. L’ajouter recréerait l’événement qu’on vient de vous annuler.",
  methodReply: "Attention : ce fichier est la RÉPONSE de quelqu’un à une de vos invitations, pas une invitation pour vous.",
  privateSession: "Vous êtes dans une session privée : ce que vous ajoutez ici disparaît à sa fermeture.",
  tooMany: {
    one: "Il reste 1 événement dans le fichier qui n’a pas tenu. Pour un fichier qui en contient beaucoup, importez-le plutôt depuis Google Agenda (Paramètres → Importer).",
    other:
      "Il reste {n} événements dans le fichier qui n’ont pas tenu. Pour un fichier qui en contient beaucoup, importez-le plutôt depuis Google Agenda (Paramètres → Importer).",
  },
  warn: {
    tzUnknown:
      "Je n’ai pas pu résoudre le fuseau horaire du fichier : l’heure est envoyée telle quelle, comme votre heure locale. Vérifiez-la avec l’e-mail avant d’enregistrer.",
    assumedEnd: "Le fichier ne dit pas quand l’événement se termine : je lui ai donné une heure.",
    exceptions: "C’est une série avec des dates annulées ou ajoutées à la main : elles ne suivent pas, seule la répétition part.",
    truncated: "Un texte était très long et je l’ai coupé.",
    recurrencePatch: "Ceci modifie UNE date d’une série absente du fichier : elle sera ajoutée comme événement isolé.",
  },
};
