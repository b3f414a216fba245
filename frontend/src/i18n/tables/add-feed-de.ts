// The add-feed dialog's texts in one language; the frame table of that
// language holds them under "addFeed".

export const addFeedDe = {
  title: { metrics: "Ein Kennzahlen-Panel hinzufügen", news: "Einen Nachrichten-Feed hinzufügen" },
  from: "Kommt von",
  jobFeed: "Das ist ein Feed mit Stellenangeboten",
  name: "Name",
  nameTaken: "Diesen Namen verwendest du schon für ein anderes Widget.",
  replaceNamed: "„{name}“ ersetzen",
  useName: "„{name}“ verwenden",
  where: "In welchen Tab soll es?",
  newTab: "Neuer Tab…",
  newTabName: "Name des Tabs",
  newTabSpace: "Bereich des Tabs",
  defaultTabName: { metrics: "Berichte", news: "Nachrichten" },
  dupTitle: "Du hast diesen Feed schon als „{name}“ im Tab {tab}.",
  dupReplace: "Ersetzen",
  dupAnother: "Noch einen hinzufügen",
  dupHint: {
    metrics: "Ersetzen aktualisiert das Widget an Ort und Stelle (Name, Tab und Spalten bleiben).",
    news: "Ersetzen aktualisiert das Widget an Ort und Stelle (Name und Tab bleiben).",
  },
  add: "Hinzufügen",
  working: "Verbinde mit der Quelle…",
  retry: "Erneut versuchen",
  cancelAfterExchange: "Der API-Schlüssel wurde bei der Quelle schon angelegt; wenn du abbrichst, widerrufe ihn dort.",
  loading: "Suche nach Duplikaten…",
  disabledNote: {
    metrics: "Das Widget Metrics ist in den Einstellungen ausgeschaltet: Beim Hinzufügen wird es wieder eingeschaltet.",
    news: "Das Widget News ist in den Einstellungen ausgeschaltet: Beim Hinzufügen wird es wieder eingeschaltet.",
  },
  err: {
    claimGone: "Der Code ist abgelaufen oder wurde schon benutzt — geh zurück zur Quelle und erzeuge den Link neu.",
    unreachable: "Die Quelle war nicht erreichbar.",
    badResponse: "Die Quelle hat etwas geantwortet, das ich nicht verstehe.",
    version: "Die Quelle spricht eine neuere Version dieses Vertrags: Aktualisiere Trovane.",
    crossOrigin: "Die Quelle hat einen Feed einer anderen Website geliefert. Ich füge ihn nicht hinzu.",
    hintMismatch: "Die Quelle hat einen anderen Feed geliefert, als der Link angab. Ich füge ihn nicht hinzu.",
    writeFailed: "Das Widget konnte nicht gespeichert werden. Versuch es noch einmal.",
  },
};
