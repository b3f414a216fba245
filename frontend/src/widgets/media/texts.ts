import type { TextTable } from "../../i18n";

// The widget's own texts. Other languages reach them through English.

const es: TextTable = {
  name: "Media",
  placeholder: "Pegá una URL, o arrastrá un video…",
  load: "Ver",
  clear: "Limpiar",
  empty: "Arrastrá un video acá, elegí un archivo, o pegá una URL de YouTube.",
  invalid: "No se pudo abrir. Probá con un link de YouTube, un video directo (.mp4/.webm) o un archivo del disco.",
  drop: {
    unsupported: "Eso no es un video ni un audio.",
    someUnsupported: "Se abrió el primero; el resto no era video ni audio.",
  },
  remote: { cantPlay: "No se pudo reproducir esa URL. Puede estar caída o en un formato que no leemos." },
  local: {
    choose: "Elegir un archivo del disco",
    videoFiles: "Video",
    audioFiles: "Audio",
    loading: "Abriendo el archivo…",
    cantPlay: "Este formato no se puede reproducir acá.",
    missing: "No se pudo abrir el archivo. Puede que lo hayan movido, renombrado o borrado.",
    noPlayer: "Instalá VLC (o IINA en Mac) para poder abrirlo con un click desde acá.",
  },
};

const en: TextTable = {
  name: "Media",
  placeholder: "Paste a URL, or drop a video…",
  load: "View",
  clear: "Clear",
  empty: "Drop a video here, choose a file, or paste a YouTube URL.",
  invalid: "Couldn't open that. Try a YouTube link, a direct video (.mp4/.webm) or a file from disk.",
  drop: {
    unsupported: "That's not a video or an audio file.",
    someUnsupported: "The first one opened; the rest weren't video or audio.",
  },
  remote: { cantPlay: "Couldn't play that URL. It may be down or in a format we can't read." },
  local: {
    choose: "Choose a file from disk",
    videoFiles: "Video",
    audioFiles: "Audio",
    loading: "Opening the file…",
    cantPlay: "This format can't be played here.",
    missing: "Couldn't open the file. It may have been moved, renamed or deleted.",
    noPlayer: "Install VLC to open it with one click from here.",
  },
};

export const texts = { es, en };
