import type { TextTable } from "../../i18n";

// The clipboard widget's texts.

export const es: TextTable = {
  name: "Portapapeles",
  saveHistory: "Guardar historial del portapapeles",
  empty: {
    title: "Un historial de lo que copiás",
    disabledHint: "Activá el historial y guardo lo que vayas copiando. Es opt-in y todo local.",
    cta: "Activar historial",
    waitingHint: "Copiá algo y va a aparecer acá.",
  },
  copy: "Copiar",
  delete: "Borrar",
  toLibrary: "Agregar a Library",
  toLibraryHint: "Library guarda este texto en tu perfil.",
};

export const en: TextTable = {
  name: "Clipboard",
  saveHistory: "Save clipboard history",
  empty: {
    title: "A history of what you copy",
    disabledHint: "Turn on history and I'll save what you copy. Opt-in and fully local.",
    cta: "Turn on history",
    waitingHint: "Copy something and it'll show up here.",
  },
  copy: "Copy",
  delete: "Delete",
  toLibrary: "Add to Library",
  toLibraryHint: "The Library keeps this text in your profile.",
};

// Other languages fall back to English.
export const pt: TextTable | undefined = undefined;
export const fr: TextTable | undefined = undefined;
export const de: TextTable | undefined = undefined;
export const ja: TextTable | undefined = undefined;
