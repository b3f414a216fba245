// The add-feed dialog's texts in one language; the frame table of that
// language holds them under "addFeed".

export const addFeedFr = {
  title: { metrics: "Ajouter un panneau de métriques", news: "Ajouter un flux d’actualités" },
  from: "Provient de",
  jobFeed: "C’est un flux d’offres d’emploi",
  name: "Nom",
  nameTaken: "Ce nom est déjà utilisé par un autre widget.",
  replaceNamed: "Remplacer « {name} »",
  useName: "Utiliser « {name} »",
  where: "Dans quel onglet le mettre ?",
  newTab: "Nouvel onglet…",
  newTabName: "Nom de l’onglet",
  newTabSpace: "Espace de l’onglet",
  defaultTabName: { metrics: "Rapports", news: "Actualités" },
  dupTitle: "Vous avez déjà ce flux sous le nom « {name} » dans l’onglet {tab}.",
  dupReplace: "Remplacer",
  dupAnother: "En ajouter un autre",
  dupHint: {
    metrics: "Remplacer met à jour ce widget sur place (il garde son nom, son onglet et ses colonnes).",
    news: "Remplacer met à jour ce widget sur place (il garde son nom et son onglet).",
  },
  add: "Ajouter",
  working: "Connexion à la source…",
  retry: "Réessayer",
  cancelAfterExchange: "La clé d’API a déjà été créée à la source ; si vous annulez, révoquez-la là-bas.",
  loading: "Recherche de doublons…",
  disabledNote: {
    metrics: "Le widget Metrics est désactivé dans les Réglages : l’ajouter le réactive.",
    news: "Le widget News est désactivé dans les Réglages : l’ajouter le réactive.",
  },
  err: {
    claimGone: "Le code a expiré ou a déjà servi — retournez à la source et générez le lien à nouveau.",
    unreachable: "Impossible de joindre la source.",
    badResponse: "La source a répondu quelque chose que je ne comprends pas.",
    version: "La source utilise une version plus récente de ce contrat : mettez Trovane à jour.",
    crossOrigin: "La source a renvoyé un flux d’un autre site. Je ne l’ajoute pas.",
    hintMismatch: "La source a renvoyé un flux différent de celui qu’annonçait le lien. Je ne l’ajoute pas.",
    writeFailed: "Impossible d’enregistrer le widget. Réessayez.",
  },
};
