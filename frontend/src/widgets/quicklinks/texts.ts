import type { TextTable } from "../../i18n";

// The saved links' own texts; the other languages fall back to English.

const es: TextTable = {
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

const en: TextTable = {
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

export const texts = { es, en };
