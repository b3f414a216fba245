import type { TextTable } from "../../i18n";

// The saved links' own texts in the six languages.

export const es: TextTable = {
  name: "Quick Links",
  openFailed: "No se pudo abrir «{title}»",
  searchPlaceholder: "Buscar… (Enter abre el primero)",
  add: "Agregar link",
  empty: {
    title: "Tus links a mano, siempre",
    hint: "Guardá páginas o carpetas y abrilas de un click. También podés arrastrar un archivo acá.",
    cta: "Agregar un link",
  },
  noResults: "Sin resultados.",
  favorite: "Favorito",
  removeFavorite: "Quitar de favoritos",
  copyUrl: "Copiar URL",
  edit: "Editar",
  delete: "Borrar",
  urlPlaceholder: "URL o carpeta (github.com/… o {home}Documents)",
  titlePlaceholder: "Título (opcional)",
  notePlaceholder: "Nota (opcional)",
  sort: { label: "Ordenar", recent: "Recientes", used: "Más usados", alpha: "A → Z" },
};

export const en: TextTable = {
  name: "Quick Links",
  openFailed: "Couldn't open «{title}»",
  searchPlaceholder: "Search… (Enter opens the first one)",
  add: "Add link",
  empty: {
    title: "Your links, always within reach",
    hint: "Save pages or folders and open them in one click. You can also drag a file here.",
    cta: "Add a link",
  },
  noResults: "No results.",
  favorite: "Favorite",
  removeFavorite: "Remove from favorites",
  copyUrl: "Copy URL",
  edit: "Edit",
  delete: "Delete",
  urlPlaceholder: "URL or folder (github.com/… or {home}Documents)",
  titlePlaceholder: "Title (optional)",
  notePlaceholder: "Note (optional)",
  sort: { label: "Sort", recent: "Recent", used: "Most used", alpha: "A → Z" },
};

export const pt: TextTable = {
  name: "Quick Links",
  openFailed: "Não foi possível abrir «{title}»",
  searchPlaceholder: "Buscar… (Enter abre o primeiro)",
  add: "Adicionar link",
  empty: {
    title: "Seus links sempre à mão",
    hint: "Salve páginas ou pastas e abra-as com um clique. Você também pode arrastar um arquivo para cá.",
    cta: "Adicionar um link",
  },
  noResults: "Nenhum resultado.",
  favorite: "Favorito",
  removeFavorite: "Remover dos favoritos",
  copyUrl: "Copiar URL",
  edit: "Editar",
  delete: "Excluir",
  urlPlaceholder: "URL ou pasta (github.com/… ou {home}Documents)",
  titlePlaceholder: "Título (opcional)",
  notePlaceholder: "Nota (opcional)",
  sort: { label: "Ordenar", recent: "Recentes", used: "Mais usados", alpha: "A → Z" },
};

export const fr: TextTable = {
  name: "Quick Links",
  openFailed: "Impossible d'ouvrir «{title}»",
  searchPlaceholder: "Rechercher… (Entrée ouvre le premier)",
  add: "Ajouter un lien",
  empty: {
    title: "Vos liens, toujours à portée de main",
    hint: "Enregistrez des pages ou des dossiers et ouvrez-les en un clic. Vous pouvez aussi glisser un fichier ici.",
    cta: "Ajouter un lien",
  },
  noResults: "Aucun résultat.",
  favorite: "Favori",
  removeFavorite: "Retirer des favoris",
  copyUrl: "Copier l'URL",
  edit: "Modifier",
  delete: "Supprimer",
  urlPlaceholder: "URL ou dossier (github.com/… ou {home}Documents)",
  titlePlaceholder: "Titre (facultatif)",
  notePlaceholder: "Note (facultative)",
  sort: { label: "Trier", recent: "Récents", used: "Les plus utilisés", alpha: "A → Z" },
};

export const de: TextTable = {
  name: "Quick Links",
  openFailed: "«{title}» ließ sich nicht öffnen",
  searchPlaceholder: "Suchen… (Enter öffnet den ersten)",
  add: "Link hinzufügen",
  empty: {
    title: "Deine Links, immer griffbereit",
    hint: "Speichere Seiten oder Ordner und öffne sie mit einem Klick. Du kannst auch eine Datei hierher ziehen.",
    cta: "Einen Link hinzufügen",
  },
  noResults: "Keine Ergebnisse.",
  favorite: "Favorit",
  removeFavorite: "Aus den Favoriten entfernen",
  copyUrl: "URL kopieren",
  edit: "Bearbeiten",
  delete: "Löschen",
  urlPlaceholder: "URL oder Ordner (github.com/… oder {home}Documents)",
  titlePlaceholder: "Titel (optional)",
  notePlaceholder: "Notiz (optional)",
  sort: { label: "Sortieren", recent: "Neueste", used: "Meistgenutzt", alpha: "A → Z" },
};

export const ja: TextTable = {
  name: "Quick Links",
  openFailed: "«{title}» を開けませんでした",
  searchPlaceholder: "検索…(Enterで最初の項目を開く)",
  add: "リンクを追加",
  empty: {
    title: "いつでも手元にあるリンク",
    hint: "ページやフォルダーを保存して、ワンクリックで開けます。ファイルをここにドラッグすることもできます。",
    cta: "リンクを追加",
  },
  noResults: "結果はありません。",
  favorite: "お気に入り",
  removeFavorite: "お気に入りから外す",
  copyUrl: "URLをコピー",
  edit: "編集",
  delete: "削除",
  urlPlaceholder: "URLまたはフォルダー(github.com/… や {home}Documents)",
  titlePlaceholder: "タイトル(任意)",
  notePlaceholder: "メモ(任意)",
  sort: { label: "並べ替え", recent: "最近", used: "よく使う順", alpha: "A → Z" },
};

export const texts = { es, en, pt, fr, de, ja };
